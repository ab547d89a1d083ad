// Fuzz target of the headers map of an HTTP answer: the input's lines are
// header lines as a server sends them, any bytes. Each input becomes a map
// whose keys are words where the name loads back as one (their symbols,
// when new, transient) and strings otherwise; the maps of the last inputs
// are kept, and after a collection every word key of a kept map still
// names the symbol it was made with, spelled as then, however many names
// the inputs since have made and freed.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "datatypes/block.h"
#include "datatypes/url_http.h"
#include "harness.h"
#include "io/http.h"
#include "runtime/collector.h"
#include "runtime/symbol.h"

namespace {

using namespace kiv;

constexpr size_t kept_maps = 8;

// The word keys of a map: each key's symbol id and spelling.
using Names = std::vector<std::pair<uint32_t, std::string>>;

Names word_keys(const Cell& map) {
    Names names;
    Buffer* b = memory::buffer_of(map.w2);
    for (const Cell* c = b->head_cell(); c + 1 < b->tail_cell(); c += 2)
        if (cell::type_of(*c) == TYPE_SET_WORD || cell::type_of(*c) == TYPE_WORD)
            names.emplace_back(c->w2, symbol::c_name(c->w2));
    return names;
}

// Seeds of header lines as servers send them: names repeated in another
// case, names that are no words, values that are not UTF-8.
void write_seeds(const std::filesystem::path& corpus) {
    const char* seeds[] = {
        "Content-Type: text/html\r\nX-Multi: a\r\nx-multi: b\r\nSet-Cookie: c=1\r\n",
        "X-New-1: 1\nX-NEW-1: 2\nx y: 3\n[a]: 4\n1234: 5\nX-\xFF: 6\nX-Value: caf\xE9\n",
        "a: 1\nA: 2\nb-c: 3\nB-C: 4\n#d: 5\n'e: 6\n:f: 7\nfoo/bar: 8\n",
    };
    int n = 0;
    for (const char* seed : seeds)
        std::ofstream(corpus / ("headers-" + std::to_string(n++)), std::ios::binary) << seed;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    return fuzz::start_with_seeds(write_seeds);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The kept maps, in a block of as many slots taken in turn, and the
    // word keys each had when made.
    static Rooted<Cell> kept;
    static std::vector<Names> names(kept_maps);
    static size_t next = 0;
    if (cell::type_of(*kept) != TYPE_BLOCK) {
        block::make_at(*kept, int32_t(kept_maps));
        Cell none{TYPE_NONE, 0, 0, 0};
        for (size_t i = 0; i < kept_maps; ++i) block::append_value(*kept, none);
    }

    io::HttpHeaders headers;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    while (!text.empty()) {
        size_t end = text.find('\n');
        if (auto header = io::parse_header_line(text.substr(0, end)))
            headers.push_back(std::move(*header));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    }
    Rooted<Cell> map;
    url::header_map(headers, *map);
    size_t slot = next++ % kept_maps;
    block::rs_head(*kept)[slot] = *map;
    names[slot] = word_keys(*map);
    collector::collect();
    for (size_t i = 0; i < kept_maps; ++i) {
        const Cell& m = block::rs_head(*kept)[i];
        if (cell::type_of(m) != TYPE_MAP || word_keys(m) == names[i]) continue;
        std::fprintf(stderr, "the word keys of a kept map changed\n");
        std::abort();
    }
    return 0;
}
