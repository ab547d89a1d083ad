/*
 * Tests the url! and file! datatypes: their slot registration inherited from string!, molding and
 * forming with quoting and %XX escapes, decoding and encoding, building urls from blocks, joining
 * path segments, and converting to local paths. They also cover file actions (read, write, query,
 * rename, make-dir, delete) inside a fresh temporary folder, the errors those actions raise, and
 * keeping values alive under stress collection. The fixture builds string cells from UTF-8 and
 * retypes them as file! or url!, then drives each datatype through its slot table or through the
 * url:: and file:: functions directly. A second fixture loads the error catalog so that a failed
 * open yields a full error! value.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

#include "datatype_fixture.h"
#include "datatypes/binary.h"
#include "datatypes/block.h"
#include "datatypes/context.h"
#include "datatypes/date.h"
#include "datatypes/file.h"
#include "datatypes/symbol.h"
#include "datatypes/url.h"
#include "datatypes/word.h"
#include "object_fixture.h"
#include "platform/os.h"
#include "runtime/calendar.h"
#include "runtime/case.h"
#include "runtime/roots.h"
#include "runtime/stack.h"

namespace kiv::testing {
namespace {

namespace fs = std::filesystem;

// string!'s form as a form slot, standing in for string! until its row of
// actions is registered by the string module.
int32_t string_form(const Cell* value, Cell* buffer, const Cell* arg, int32_t part) {
    // Dereferences the slot's pointer arguments and passes them on unchanged, so the part limit
    // and return value are exactly those of string::form.
    return string::form(*value, *buffer, arg, part);
}

// Every test gets its own temporary folder in dir. The init calls run in a fixed order so that
// string!'s form slot exists before url::init and file::init run, which the registration test
// relies on.
class UrlFileTest : public DatatypeTest {
  protected:
    // Created by mkdtemp in SetUp and removed with all its contents in TearDown.
    fs::path dir;

    void SetUp() override {
        DatatypeTest::SetUp();
        unicode::init_case_tables();
        symbol::init();
        context::init();
        word::init();
        context::init_global();
        if (!datatype::entry(TYPE_STRING, Slot::form)) register_string_stand_in();
        url::init();
        file::init();
        // mkdtemp rewrites the trailing XXXXXX in place, so the buffer is passed through data()
        // and afterwards holds the created folder's name.
        std::string pattern = (fs::temp_directory_path() / "kiv-fileurl-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        // Runs before the base teardown, so files and subfolders left by a test are gone before
        // the runtime shuts down.
        fs::remove_all(dir);
        DatatypeTest::TearDown();
    }

    static void register_string_stand_in() {
        datatype::register_type(TYPE_STRING, 0, "string!", {{Slot::form, string_form}});
    }

    // Loads the UTF-8 bytes as a string, then overwrites only the type tag, so one series can
    // serve as string!, file! or url!. The cell is passed through test::hold before it is
    // returned.
    static Cell text(const std::string& utf8, uint32_t type = TYPE_STRING) {
        Cell c{};
        string::load_at(reinterpret_cast<const uint8_t*>(utf8.data()), uint32_t(utf8.size()), c,
                        string::Encoding::utf8);
        cell::set_type(c, type);
        return test::hold(c);
    }
    static Cell file_cell(const std::string& name) { return text(name, TYPE_FILE); }
    static Cell url_cell(const std::string& name) { return text(name, TYPE_URL); }
    static std::string utf8(const Cell& c) { return url::utf8_text(c); }

    // Calls the mold slot of the value's own type. The default limit of INT32_MAX means the output
    // is never cut, and the buffer's text is read back as UTF-8.
    static std::string molded_utf8(const Cell& value, const Cell* part = nullptr,
                                   int32_t limit = INT32_MAX) {
        Cell buffer = new_buffer();
        datatype::get<Slot::mold>(cell::type_of(value))(&value, &buffer, false, false, false, part,
                                                        limit, 0);
        return utf8(buffer);
    }
    static std::string formed_utf8(const Cell& value) {
        Cell buffer = new_buffer();
        // Form writes the plain text, with no % prefix, quotes or escapes.
        datatype::get<Slot::form>(cell::type_of(value))(&value, &buffer, nullptr, INT32_MAX);
        return utf8(buffer);
    }

    // The block is made with room for all the values, and each value is then appended at the tail
    // in order.
    static Cell block_of(const std::vector<Cell>& values) {
        Cell b{};
        test::hold(*block::make_at(b, int32_t(values.size())));
        for (const Cell& v : values) *cell::alloc_tail(b) = v;
        return b;
    }
    // Copies the cells from head to tail, so an empty block gives an empty vector.
    static std::vector<Cell> cells_of(const Cell& block) {
        return {block::rs_head(block), block::rs_tail(block)};
    }

    // Joins the name onto the test's temporary folder.
    std::string path(const std::string& name) const { return (dir / name).string(); }
    Cell in_dir(const std::string& name) const { return file_cell(path(name)); }

    // read with the given refinements; the result replaces the cell.
    static Cell read(Cell source, const Cell* part = nullptr, const Cell* seek = nullptr,
                     bool binary = false, bool lines = false) {
        // file::read stores its result into the cell it was given; source is a by-value copy, so
        // the caller's cell is left unchanged.
        file::read(&source, part, seek, binary, lines, false, nullptr);
        return source;
    }
    static Cell write(Cell destination, Cell data, bool lines = false, bool append = false,
                      const Cell* part = nullptr, const Cell* seek = nullptr) {
        // The helper's lines and append flags map to the fourth and sixth arguments; a successful
        // write leaves unset! in destination.
        file::write(&destination, &data, false, lines, false, append, part, seek, nullptr, nullptr);
        return destination;
    }
};

// Expected error sites, compared by category and code against what error_of reports.
constexpr runtime::ErrorSite cannot_open{runtime::Category::access, err::access::cannot_open};
constexpr runtime::ErrorSite not_done{runtime::Category::internal, err::internal::not_done};

// ------------------------------------------------------------ registration

TEST_F(UrlFileTest, UrlAndFileInheritFromStringAndUrl) {
    // url! and file! share string!'s form slot, and file! shares url!'s eval_path and make slots.
    // Each has its own mold and read, url! has no query slot and file! has no open slot.
    EXPECT_EQ(datatype::entry(TYPE_URL, Slot::form), datatype::entry(TYPE_STRING, Slot::form));
    EXPECT_EQ(datatype::entry(TYPE_FILE, Slot::form), datatype::entry(TYPE_STRING, Slot::form));
    EXPECT_EQ(datatype::entry(TYPE_FILE, Slot::eval_path),
              datatype::entry(TYPE_URL, Slot::eval_path));
    EXPECT_EQ(datatype::entry(TYPE_FILE, Slot::make), datatype::entry(TYPE_URL, Slot::make));
    EXPECT_NE(datatype::entry(TYPE_FILE, Slot::mold), datatype::entry(TYPE_URL, Slot::mold));
    EXPECT_NE(datatype::entry(TYPE_FILE, Slot::read), datatype::entry(TYPE_URL, Slot::read));
    EXPECT_EQ(datatype::entry(TYPE_URL, Slot::query), nullptr);
    EXPECT_EQ(datatype::entry(TYPE_FILE, Slot::open), nullptr);
    EXPECT_STREQ(datatype::name_of(TYPE_FILE).name, "file!");
}

// -------------------------------------------------------- mold and form

TEST_F(UrlFileTest, FileMoldQuotesAndEscapesWhatTheLoaderWouldMisread) {
    // A name stays bare unless it contains a character the loader would split on (space, ;, [,
    // parentheses) or is empty; then it is wrapped in %"...". Inside the quotes, %, ", ^, tab and
    // newline become %XX, so "50%" molds to %"50%25" because % is 0x25. Non-ASCII characters such
    // as é stay raw.
    struct Case {
        std::string name, molded;
    } cases[] = {
        {"a.txt", "%a.txt"},
        {"dir/sub/x.kiv", "%dir/sub/x.kiv"},
        {"/abs/path", "%/abs/path"},
        {"", "%\"\""},
        {"my file.txt", "%\"my file.txt\""},
        {"a;b[1]", "%\"a;b[1]\""},
        {"copy(2).txt", "%\"copy(2).txt\""},
        {"50%", "%\"50%25\""},
        {"say \"hi\"", "%\"say %22hi%22\""},
        {"up^arrow", "%\"up%5Earrow\""},
        {"tab\there\nline", "%\"tab%09here%0Aline\""},
        {"caf\xC3\xA9.txt", "%caf\xC3\xA9.txt"},
        {"caf\xC3\xA9 bar", "%\"caf\xC3\xA9 bar\""},
    };
    for (const Case& c : cases) {
        Cell f = file_cell(c.name);
        // Form gives back the stored name untouched, however it was molded.
        EXPECT_EQ(molded_utf8(f), c.molded) << c.name;
        EXPECT_EQ(formed_utf8(f), c.name);
    }
}

// What the loader does to a quoted file (decode each %XX) gives back the
// name that was molded.
TEST_F(UrlFileTest, QuotedFileMoldDecodesBackToTheSameName) {
    // Every one of these names forces quoting; "%41 literally" checks that a literal % is escaped,
    // so decoding does not turn it into A.
    for (std::string name : {"50% \"off\"", "a^b c", "line\nbreak", "%41 literally", "\x7F del"}) {
        std::string molded = molded_utf8(file_cell(name));
        ASSERT_TRUE(molded.starts_with("%\"") && molded.ends_with("\"")) << molded;
        // Drops the two-byte %" prefix and the one-byte closing quote, hence size minus three.
        std::string body = molded.substr(2, molded.size() - 3);
        // A raw quote, caret or newline left in the body would end or break the quoted form when
        // loaded.
        EXPECT_EQ(body.find_first_of("\"^\n"), std::string::npos) << molded;
        Cell& decoded =
            url::load_decoded(reinterpret_cast<const uint8_t*>(body.data()), uint32_t(body.size()));
        EXPECT_EQ(utf8(decoded), name);
    }
}

TEST_F(UrlFileTest, FileMoldPartCutsTheName) {
    // Only the characters within the limit decide the quoting.
    Cell part = int_cell(3);
    // Only the first two characters, "my", are molded; they contain no space, so no quotes are
    // added. With a limit of 3, "a b" keeps its space and is quoted.
    EXPECT_EQ(molded_utf8(file_cell("my file.txt"), &part, 2), "%my");
    EXPECT_EQ(molded_utf8(file_cell("a b c"), &part, 3), "%\"a b\"");
    Cell bare = file_cell("abcdef");
    Cell buffer = new_buffer();
    // Called directly, file::mold returns a count; here, where the six-character name is cut at
    // three, it returns -1.
    int32_t left = file::mold(&bare, &buffer, false, false, false, &part, 3, 0);
    EXPECT_EQ(text_of(buffer), "%abc");
    EXPECT_EQ(left, -1);
}

// A url keeps its separators : / ? = & raw but escapes each byte of a space, non-ASCII text (é is
// C3 A9) and the characters % < > ^ { } | " ( ).
TEST_F(UrlFileTest, UrlMoldEscapesUnsafeBytesAndFormKeepsThem) {
    struct Case {
        std::string text, molded;
    } cases[] = {
        {"http://example.com/a/b?x=1&y=2", "http://example.com/a/b?x=1&y=2"},
        {"http://example.com/two words", "http://example.com/two%20words"},
        {"http://h/caf\xC3\xA9", "http://h/caf%C3%A9"},
        {"ftp://h/50%<tag>^", "ftp://h/50%25%3Ctag%3E%5E"},
        {"http://h/{x}|\"", "http://h/%7Bx%7D%7C%22"},
        {"http://h/f(x)", "http://h/f%28x%29"},
    };
    for (const Case& c : cases) {
        Cell u = url_cell(c.text);
        EXPECT_EQ(molded_utf8(u), c.molded) << c.text;
        EXPECT_EQ(formed_utf8(u), c.text);
    }
    Cell part = int_cell(5);
    // The result "a%20b" is exactly five characters long, with its %20 counting as three of them.
    EXPECT_EQ(molded_utf8(url_cell("a b c d"), &part, 5), "a%20b");
}

// --------------------------------------------------- decode and encode

TEST_F(UrlFileTest, DecodeEscapes) {
    // Hex digits may be upper or lower case. Escapes that together form valid UTF-8 become that
    // character. For "%E2%82", E2 opens a three-byte sequence that gets only one continuation, so
    // "%E2" stays literal and 0x82 alone becomes U+0082, written C2 82.
    struct Case {
        std::string in, out;
    } cases[] = {
        {"%41", "A"},
        {"%C3%A9", "\xC3\xA9"},
        {"%c3%a9", "\xC3\xA9"},
        {"%F0%9F%98%80!", "\xF0\x9F\x98\x80!"},
        {"%C3", "%C3"},            // a lead byte without its continuation
        {"%E2%82", "%E2\xC2\x82"}, // incomplete: kept, then 0x82 on its own
        {"%C3%28", "%C3("},        // a continuation that is not one
        {"%80", "\xC2\x80"},       // not a lead byte: the code point 0x80
        {"%zz%4", "%zz%4"},        // not escapes
        {"a%2Fb%20c", "a/b c"},
        {"caf\xC3\xA9%21", "caf\xC3\xA9!"},
    };
    for (const Case& c : cases) {
        Cell out = text("");
        // decode writes into out, which starts as an empty string.
        url::decode(text(c.in), out);
        EXPECT_EQ(utf8(out), c.out) << c.in;
    }
}

TEST_F(UrlFileTest, EncodeByModeAndRoundTrip) {
    Cell out = text("");
    // component mode escapes space and / but keeps ~ . _ - raw.
    url::encode(text("a b/c~d.e_f-\xC3\xA9"), out, url::component);
    EXPECT_EQ(utf8(out), "a%20b%2Fc~d.e_f-%C3%A9");
    Cell kept = text("");
    // file_name mode keeps / ? = raw but still escapes space, non-ASCII bytes and %.
    url::encode(text("a b/c?d=\xC3\xA9%"), kept, url::file_name);
    EXPECT_EQ(utf8(kept), "a%20b/c?d=%C3%A9%25");

    // In both modes, decoding the encoded text must give back the original, including control
    // bytes 0x01 and 0x7F and a literal "%41".
    for (std::string original : {std::string("plain"), std::string("50% of \"it\""),
                                 std::string("\xF0\x9F\x98\x80 \xE2\x82\xAC"),
                                 std::string("%41 stays"), std::string("ctl\x01\x7F")}) {
        for (uint32_t mode : {url::component, url::file_name}) {
            Cell encoded = text("");
            url::encode(text(original), encoded, mode);
            Cell decoded = text("");
            url::decode(encoded, decoded);
            EXPECT_EQ(utf8(decoded), original) << utf8(encoded);
        }
    }
}

// ------------------------------------------------------ make/to, paths

TEST_F(UrlFileTest, UrlFromBlock) {
    struct Case {
        std::vector<Cell> values;
        std::string url;
    } cases[] = {
        {{text("http"), text("example.com"), int_cell(8080), text("a"), text("b")},
         "http://example.com:8080/a/b"},
        {{word::load("ftp"), word::load("host"), word::load("dir")}, "ftp://host/dir"},
        {{word::load("http"), word::load("example"), int_cell(81), text("a b"), int_cell(2)},
         "http://example:81/a b/2"},
        {{text("http"), text("host")}, "http://host"},
        {{text("http")}, "http://"},
    };
    for (const Case& c : cases) {
        Cell block = block_of(c.values);
        Cell proto{TYPE_DATATYPE, TYPE_URL, 0, 0};
        // to and make must build the same text from the same block.
        Cell* made = url::to(&proto, &block, TYPE_URL);
        EXPECT_EQ(cell::type_of(*made), uint32_t(TYPE_URL));
        EXPECT_EQ(utf8(*made), c.url);
        Cell again{TYPE_DATATYPE, TYPE_URL, 0, 0};
        EXPECT_EQ(utf8(*url::make(&again, &block, TYPE_URL)), c.url);
    }
    Cell empty = block_of({});
    Cell proto{};
    // An empty block has no scheme to start from, so it is rejected with bad-to-arg.
    EXPECT_EQ(error_of([&] { url::to(&proto, &empty, TYPE_URL); }),
              script(err::script::bad_to_arg));
}

// Exactly one slash separates base and element, whether the base ends with one, the element starts
// with one, both or neither. An integer element is formed, so 3 becomes "/3".
TEST_F(UrlFileTest, PathsAppendOneSlashBetweenSegments) {
    struct Case {
        Cell base;
        Cell element;
        std::string joined;
    } cases[] = {
        {url_cell("http://h/a"), text("b"), "http://h/a/b"},
        {url_cell("http://h/a/"), text("b"), "http://h/a/b"},
        {url_cell("http://h/a/"), text("/b"), "http://h/a/b"},
        {url_cell("http://h/a"), text("/b"), "http://h/a/b"},
        {url_cell("http://h"), int_cell(3), "http://h/3"},
        {file_cell("dir"), text("f.txt"), "dir/f.txt"},
        {file_cell("caf\xC3\xA9/"), text("\xE2\x82\xAC"), "caf\xC3\xA9/\xE2\x82\xAC"},
    };
    for (Case& c : cases) {
        std::string before = utf8(c.base);
        // No set value is passed (the third pointer is null), so the slot returns a new joined
        // value of the base's own type.
        Cell* got = datatype::get<Slot::eval_path>(cell::type_of(c.base))(
            &c.base, &c.element, nullptr, nullptr, nullptr, nullptr, -1, false, true, true, false);
        EXPECT_EQ(utf8(*got), c.joined);
        EXPECT_EQ(cell::type_of(*got), cell::type_of(c.base));
        EXPECT_EQ(utf8(c.base), before); // the url itself is unchanged
    }
    Cell u = url_cell("http://h");
    Cell element = text("x");
    Cell value = int_cell(1);
    // Passing a value to set makes the path an assignment, which url! refuses with bad-path-set.
    EXPECT_EQ(error_of([&] {
                  url::eval_path(&u, &element, &value, nullptr, nullptr, nullptr, -1, false, false,
                                 true, false);
              }),
              script(err::script::bad_path_set));
}

TEST_F(UrlFileTest, LocalPathsArePosix) {
    Cell out = text("");
    // With true, an absolute name is kept as is, while a relative one is prefixed with the current
    // folder.
    file::to_local_path(file_cell("/c/dir/x.txt"), out, true);
    EXPECT_EQ(utf8(out), "/c/dir/x.txt");
    Cell relative = text("");
    file::to_local_path(file_cell("dir/x.txt"), relative, true);
    EXPECT_EQ(utf8(relative), fs::current_path().string() + "/dir/x.txt");
    // to_os_string leaves a relative name relative.
    EXPECT_EQ(file::to_os_string(file_cell("dir/x.txt")), "dir/x.txt");
    // The current folder is reported with a trailing slash.
    EXPECT_EQ(utf8(file::current_dir()), fs::current_path().string() + "/");
    Cell& loaded =
        file::load(reinterpret_cast<const uint8_t*>("caf\xC3\xA9"), 5, string::Encoding::utf8);
    EXPECT_EQ(cell::type_of(loaded), uint32_t(TYPE_FILE));
    EXPECT_EQ(utf8(loaded), "caf\xC3\xA9");
    Cell windows = file_cell("a\\b\\c");
    // Backslashes are replaced by forward slashes in the cell itself.
    file::normalize_slashes(windows);
    EXPECT_EQ(utf8(windows), "a/b/c");
}

// A folder or file name that is not UTF-8 keeps its bytes: the current
// folder (a start in such a folder stopped with invalid-utf8) and a path's
// local form.
TEST_F(UrlFileTest, NamesThatAreNotUtf8KeepTheirBytes) {
    // A lone \xE9 byte is not valid UTF-8, so this folder's name cannot be held as UTF-8 text.
    const fs::path odd = dir / "caf\xE9";
    fs::create_directory(odd);
    const fs::path before = fs::current_path();
    fs::current_path(odd);
    std::string current = string::system_bytes(file::current_dir());
    // The previous folder is restored before any check, so a failing expectation cannot leave the
    // process inside a folder that TearDown deletes.
    fs::current_path(before);
    EXPECT_EQ(current, odd.string() + "/");
    // Loaded with Encoding::file_name from the nine raw bytes, so the non-UTF-8 byte survives to
    // system_bytes.
    Rooted<Cell> named(file::load(reinterpret_cast<const uint8_t*>("/tmp/caf\xE9"), 9,
                                  string::Encoding::file_name));
    Rooted<Cell> local(text(""));
    file::to_local_path(*named, *local, false);
    EXPECT_EQ(string::system_bytes(*local), "/tmp/caf\xE9");
}

// ------------------------------------------------------- file actions

TEST_F(UrlFileTest, WriteAndReadBackText) {
    // Mixes CRLF and LF line ends and has no final newline.
    std::string content = "first line\r\nsecond caf\xC3\xA9\nthird";
    Cell target = in_dir("note.txt");
    EXPECT_EQ(cell::type_of(write(target, text(content))), uint32_t(TYPE_UNSET));
    Cell got = read(target);
    EXPECT_EQ(cell::type_of(got), uint32_t(TYPE_STRING));
    EXPECT_EQ(utf8(got), content);

    // In lines mode the text is split at each LF and the CR before it is dropped, so "first line"
    // comes back without its \r.
    Cell lines = read(target, nullptr, nullptr, false, true);
    std::vector<std::string> texts;
    for (const Cell& c : cells_of(lines)) texts.push_back(utf8(c));
    EXPECT_EQ(texts, (std::vector<std::string>{"first line", "second caf\xC3\xA9", "third"}));

    Cell part = int_cell(5), seek = int_cell(6);
    // "first " is six bytes, so seek 6 lands on the l and part 5 takes "line\r".
    EXPECT_EQ(utf8(read(target, &part, &seek)), "line\r");

    // With append set, "!" goes after the existing content.
    write(target, text("!"), false, true);
    EXPECT_EQ(utf8(read(target)), content + "!");
}

// A file larger than a series frame is read into a block of its own,
// which is given back once its text is made.
TEST_F(UrlFileTest, LargeTextFilesAreReadWholeAndTheirBytesNotKept) {
    std::string line = "caf\xC3\xA9 0123456789 abcdefghijklmnopqrstuvwxyz\n";
    std::string content;
    while (content.size() < (size_t(3) << 20)) content += line;
    std::ofstream(dir / "large.txt", std::ios::binary) << content;
    // The trailing C3 is a lead byte with no continuation, making the file invalid UTF-8.
    std::ofstream(dir / "broken.txt", std::ios::binary) << content << "\xC3";
    // os_bytes is sampled before the read; growth of a second full copy of the bytes would exceed
    // the 1 MiB margin below.
    size_t before = memory::record.os_bytes;
    Rooted<Cell> got(read(in_dir("large.txt")));
    EXPECT_EQ(utf8(*got), content);
    // The text (a byte a character, fewer than the file's bytes) and no
    // copy of the file's bytes beside it.
    EXPECT_LT(memory::record.os_bytes - before, content.size() + (size_t(1) << 20));
    EXPECT_EQ(cells_of(read(in_dir("large.txt"), nullptr, nullptr, false, true)).size(),
              content.size() / line.size());
    // The seek points at the start of the last line, so three characters give "caf".
    Cell part = int_cell(3), seek = int_cell(int32_t(content.size() - line.size()));
    EXPECT_EQ(utf8(read(in_dir("large.txt"), &part, &seek)), "caf");
    EXPECT_EQ(error_of([&] { read(in_dir("broken.txt")); }),
              (runtime::ErrorSite{runtime::Category::access, err::access::invalid_utf8}));
}

// Bytes that are not UTF-8 go out and come back as they are, not molded.
TEST_F(UrlFileTest, BinaryIsWrittenAndReadAsItsBytes) {
    // The length is given explicitly because the bytes start with NUL; 0xFF and C3 28 are not
    // valid UTF-8.
    const std::string bytes("\x00\xFF\xC3\x28 x", 6);
    Cell data{};
    binary::load_at(data, reinterpret_cast<const uint8_t*>(bytes.data()), uint32_t(bytes.size()));
    data = test::hold(data);
    Cell target = in_dir("data.bin");
    write(target, data);
    // With the binary flag, read returns binary! holding exactly the stored bytes.
    Cell got = read(target, nullptr, nullptr, true);
    ASSERT_EQ(cell::type_of(got), uint32_t(TYPE_BINARY));
    EXPECT_EQ(
        std::string(reinterpret_cast<const char*>(binary::head_ptr(got)), binary::length(got)),
        bytes);
}

TEST_F(UrlFileTest, WriteLinesAndMoldedValues) {
    Cell target = in_dir("lines.txt");
    // In lines mode each value of the block is written on its own line ending in \n. The string
    // and integer are formed, while the file! is molded, quotes included.
    write(target, block_of({text("one"), int_cell(2), file_cell("a b")}), true);
    EXPECT_EQ(utf8(read(target)), "one\n2\n%\"a b\"\n");
    // A plain write replaces the whole content.
    write(target, int_cell(42));
    EXPECT_EQ(utf8(read(target)), "42");
    Cell seek = int_cell(1);
    // A write with seek 1 overwrites only the second byte and leaves the rest of the file in
    // place, so "42" becomes "47".
    write(target, text("7"), false, false, nullptr, &seek);
    EXPECT_EQ(utf8(read(target)), "47");
}

TEST_F(UrlFileTest, DirectoryListingIsABlockOfFiles) {
    fs::create_directory(dir / "sub");
    std::ofstream(dir / "b.txt") << "x";
    std::ofstream(dir / "caf\xC3\xA9 1.txt") << "y";
    // The trailing slash makes read list the folder instead of opening it as a file.
    Cell listing = read(file_cell(dir.string() + "/"));
    ASSERT_EQ(cell::type_of(listing), uint32_t(TYPE_BLOCK));
    std::vector<std::string> names;
    for (const Cell& c : cells_of(listing)) {
        EXPECT_EQ(cell::type_of(c), uint32_t(TYPE_FILE));
        names.push_back(utf8(c));
    }
    // Entries hold bare names with no folder prefix, folders end in a slash, and the expectation
    // fixes this exact order.
    EXPECT_EQ(names, (std::vector<std::string>{"b.txt", "caf\xC3\xA9 1.txt", "sub/"}));
    // An empty folder gives an empty block.
    EXPECT_TRUE(cells_of(read(in_dir("sub/"))).empty());
}

TEST_F(UrlFileTest, QueryDeleteRenameMakeDir) {
    Cell target = in_dir("q.txt");
    write(target, text("data"));
    Cell fields = target;
    // query replaces the cell with the file's modification date.
    file::query(&fields);
    // A UTC date with time, within a minute of the clock.
    ASSERT_EQ(cell::type_of(fields), uint32_t(TYPE_DATE));
    // Zero zone bits in w1 mean the date is UTC.
    EXPECT_EQ(fields.w1 & calendar::zone_mask, 0u);
    EXPECT_TRUE(calendar::has_time(fields.w1));
    EXPECT_LT(std::fabs(date::to_epoch(fields) - double(os::read_clock().seconds)), 60.0);
    Cell missing = in_dir("none.txt");
    // A missing file gives none! instead of raising an error.
    EXPECT_EQ(cell::type_of(*file::query(&missing)), uint32_t(TYPE_NONE));

    Cell from = target, to = in_dir("r.txt");
    // rename reports success as logic!; renaming a source that no longer exists gives false, and a
    // destination that is not a file! raises invalid-arg.
    EXPECT_TRUE(logic::get(*file::rename(&from, &to)));
    EXPECT_EQ(utf8(read(in_dir("r.txt"))), "data");
    Cell again = target;
    EXPECT_FALSE(logic::get(*file::rename(&again, &to)));
    Cell number = int_cell(1);
    EXPECT_EQ(error_of([&] { file::rename(&again, &number); }), script(err::script::invalid_arg));

    // make_dir returns false when the folder already exists.
    EXPECT_TRUE(file::make_dir(in_dir("made")));
    EXPECT_FALSE(file::make_dir(in_dir("made")));
    EXPECT_TRUE(fs::is_directory(dir / "made"));
    Cell gone = in_dir("made/");
    // The trailing slash names the folder just made; deleting a file a second time gives false.
    EXPECT_TRUE(logic::get(*file::delete_(&gone)));
    Cell removed = in_dir("r.txt");
    EXPECT_TRUE(logic::get(*file::delete_(&removed)));
    Cell twice = in_dir("r.txt");
    EXPECT_FALSE(logic::get(*file::delete_(&twice)));
}

// Each body must raise exactly its listed error. A name without a trailing slash that refers to a
// folder fails to open as a file.
TEST_F(UrlFileTest, FailuresRaiseErrors) {
    fs::create_directory(dir / "sub");
    Cell seek_word = text("x");
    struct Case {
        const char* what;
        std::function<void()> body;
        runtime::ErrorSite error;
    } cases[] = {
        {"missing file", [&] { read(in_dir("missing.txt")); }, cannot_open},
        {"directory read as a file", [&] { read(in_dir("sub")); }, cannot_open},
        {"missing directory", [&] { read(in_dir("nowhere/")); }, cannot_open},
        {"write into a missing directory", [&] { write(in_dir("nowhere/x"), text("x")); },
         cannot_open},
        {"seek that is not a number", [&] { read(in_dir("sub/x"), nullptr, &seek_word); },
         script(err::script::invalid_refine_arg)},
        {"read of a scheme without a port",
         [&] {
             // A scheme with no read handler raises not-done.
             Cell u = url_cell("ftp://127.0.0.1/");
             datatype::get<Slot::read>(TYPE_URL)(&u, nullptr, nullptr, false, false, false,
                                                 nullptr);
         },
         not_done},
        // Refused before any request is made.
        {"http read of a part",
         [&] {
             Cell u = url_cell("https://127.0.0.1/"), part = int_cell(1);
             datatype::get<Slot::read>(TYPE_URL)(&u, &part, nullptr, false, false, false, nullptr);
         },
         not_done},
    };
    for (const Case& c : cases) EXPECT_EQ(error_of(c.body), c.error) << c.what;
}

// Every allocation collects: the values built while listing, molding and
// joining must stay reachable.
TEST_F(UrlFileTest, BuildingSurvivesCollections) {
    // Every value the calls below use is made and rooted before stress collection is switched on.
    for (const char* name : {"a.txt", "b c.txt", "d.txt"}) std::ofstream(dir / name) << name;
    Rooted<Cell> folder(file_cell(dir.string() + "/"));
    Rooted<Cell> spec(block_of({text("http"), text("host"), int_cell(8), text("p")}));
    Rooted<Cell> base(url_cell("http://h/a"));
    Rooted<Cell> element(text("b"));
    Rooted<Cell> lines(block_of({text("x"), int_cell(1), file_cell("y z")}));
    Rooted<Cell> target(in_dir("out.txt"));
    // Both flags are cleared again before the checks, so the assertions do not run under stress.
    collector::active = collector::stress = true;
    // The listing replaces this rooted cell, so the new block stays reachable while later
    // allocations collect.
    Rooted<Cell> listing(*folder);
    file::read(&*listing, nullptr, nullptr, false, false, false, nullptr);
    Rooted<Cell> made{Cell{TYPE_DATATYPE, TYPE_URL, 0, 0}};
    url::to(&*made, &*spec, TYPE_URL);
    Rooted<Cell> joined(*url::eval_path(&*base, &*element, nullptr, nullptr, nullptr, nullptr, -1,
                                        false, true, true, false));
    Rooted<Cell> written(*target);
    // The fourth argument sets lines mode, so the block is written one value per line.
    file::write(&*written, &*lines, false, true, false, false, nullptr, nullptr, nullptr, nullptr);
    collector::active = collector::stress = false;

    std::vector<std::string> names;
    for (const Cell& c : cells_of(*listing)) names.push_back(utf8(c));
    EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "b c.txt", "d.txt"}));
    EXPECT_EQ(utf8(*made), "http://host:8/p");
    EXPECT_EQ(utf8(*joined), "http://h/a/b");
    EXPECT_EQ(utf8(read(*target)), "x\n1\n%\"y z\"\n");
}

// With the error catalog loaded, a failed file operation raises an error!
// whose argument is the file! value.
class FileErrorTest : public ObjectTest {
  protected:
    void SetUp() override {
        ObjectTest::SetUp();
        load_catalog();
        url::init();
        file::init();
    }
};

TEST_F(FileErrorTest, CannotOpenCarriesTheFile) {
    // Rooted because reading and raising allocate, which may collect.
    Rooted<Cell> missing(Cell{});
    std::string name = "/nonexistent-kiv-dir/missing file.txt";
    string::load_at(reinterpret_cast<const uint8_t*>(name.data()), uint32_t(name.size()), *missing,
                    string::Encoding::utf8);
    cell::set_type(*missing, TYPE_FILE);
    Cell error = raised([&] {
        // A copy is passed, since read overwrites the cell it is given.
        Cell source = *missing;
        file::read(&source, nullptr, nullptr, false, false, false, nullptr);
    });
    ASSERT_EQ(cell::type_of(error), uint32_t(TYPE_ERROR));
    EXPECT_EQ(runtime::last_error, cannot_open);
    // arg1 carries the file! that failed and arg2 the system's reason text.
    const Cell* argument = error::field(error, error::arg1);
    EXPECT_EQ(cell::type_of(*argument), uint32_t(TYPE_FILE));
    EXPECT_EQ(url::utf8_text(*argument), name);
    const Cell* reason = error::field(error, error::arg2);
    EXPECT_EQ(url::utf8_text(*reason), "No such file or directory");
    // The formed error molds the file with quotes because its name contains a space.
    EXPECT_TRUE(formed_text(error).starts_with(
        "*** Access Error: cannot open: %\"/nonexistent-kiv-dir/missing file.txt\" reason: "
        "\"No such file or directory\"\n"))
        << formed_text(error);
}

} // namespace
} // namespace kiv::testing
