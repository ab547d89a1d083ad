#include "io/files.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utility>

#include "platform/os.h"
#include "platform/stop.h"
#include "runtime/errors.h"
#include "runtime/memory.h"

namespace kiv::io {

namespace {

// Growth step of reads whose size is not known in advance.
constexpr size_t read_chunk = 64 * 1024;
constexpr int64_t no_limit = std::numeric_limits<int64_t>::max();

struct ErrnoFault {
    int code;
    Fault fault;
};

constexpr ErrnoFault errno_faults[] = {
    {ENOENT, Fault::missing}, {ENOTDIR, Fault::not_directory}, {EACCES, Fault::denied},
    {EPERM, Fault::denied},   {EROFS, Fault::denied},          {EISDIR, Fault::is_directory},
    {EEXIST, Fault::exists},  {ENOTEMPTY, Fault::not_empty},
};

// A failure found here rather than by the OS, with the error number the
// OS gives for that fault.
Status failure(std::string_view path, Fault fault) {
    int code = EINVAL;
    for (const ErrnoFault& entry : errno_faults)
        if (entry.fault == fault) {
            code = entry.code;
            break;
        }
    return {fault, std::string(path), code};
}

// The failure that the current errno describes.
Status os_failure(std::string_view path) {
    int code = errno;
    Fault fault = Fault::other;
    for (const ErrnoFault& entry : errno_faults)
        if (entry.code == code) {
            fault = entry.fault;
            break;
        }
    return {fault, std::string(path), code};
}

// A descriptor closed when it goes out of scope.
struct Descriptor {
    int fd;
    explicit Descriptor(int fd) : fd(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
    // Closes now, reporting a failure of the close (a delayed write error).
    bool close() {
        int fd_ = fd;
        fd = -1;
        return ::close(fd_) == 0;
    }
};

// The path as the OS receives it: with unquote, a leading double quote is
// skipped and a trailing one cut.
std::string os_path(std::string_view path, bool unquote) {
    if (unquote) {
        if (path.starts_with('"')) path.remove_prefix(1);
        if (path.ends_with('"')) path.remove_suffix(1);
    }
    return std::string(path);
}

int64_t limit_of(const std::optional<int64_t>& part) {
    return part && *part >= 0 ? *part : no_limit;
}

// Opens a file; a FIFO without its other end blocks here until a stop
// request (Ctrl-C) raises the halt.
int open_stoppable(const std::string& name, int flags) {
    int fd;
    while ((fd = ::open(name.c_str(), flags | O_CLOEXEC, 0666)) < 0 && errno == EINTR)
        os::check_stop();
    return fd;
}

// Moves a read to offset start; streams that cannot seek skip the bytes.
bool skip_to(int fd, int64_t start) {
    if (start == 0 || ::lseek(fd, start, SEEK_SET) >= 0) return true;
    if (errno != ESPIPE) return false;
    std::vector<uint8_t> waste(read_chunk);
    while (start > 0) {
        ssize_t got = ::read(fd, waste.data(), size_t(std::min<int64_t>(start, read_chunk)));
        if (got < 0 && errno == EINTR) {
            os::check_stop();
            continue;
        }
        if (got <= 0) return got == 0;
        start -= got;
    }
    return true;
}

// Reads up to `limit` bytes into the room. A known size makes the room
// once; a stream of unknown size grows it as the bytes come. The bytes
// become one series, so more than a series holds is no-memory: for a
// known size before anything is read or allocated.
bool read_all(int fd, int64_t limit, bool size_known, const ReadRoom& room, size_t& used) {
    used = 0;
    constexpr int64_t most = memory::max_series_length;
    if (size_known) memory::series_length(uint64_t(limit));
    size_t size = size_t(size_known ? limit : std::min<int64_t>(limit, read_chunk));
    uint8_t* bytes = room(size);
    while (int64_t(used) < limit) {
        if (used == size) {
            if (int64_t(size) >= most)
                runtime::fire_error(runtime::Category::internal, err::internal::no_memory);
            size = size_t(std::min({limit, int64_t(size) * 2, most}));
            bytes = room(size);
        }
        ssize_t got = ::read(fd, bytes + used, size - used);
        if (got < 0 && errno == EINTR) {
            os::check_stop(); // a pipe that never ends can be stopped
            continue;
        }
        if (got < 0) return false;
        if (got == 0) break;
        used += size_t(got);
    }
    return true;
}

// The folder part of a path, with its final "/" ("" for a bare name).
std::string folder_of(const std::string& name) {
    size_t slash = name.rfind('/');
    return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

// A temporary file being written, whose name a signal that ends the
// process meanwhile finds here (remove_abandoned_temporaries). A few
// slots serve writes made at once on several threads; a write that finds
// none free goes untracked.
struct PendingTemporary {
    // free -> filling (the name being copied) -> held -> free; a signal's
    // removal takes held to removing, for good, as the process then ends.
    enum State : int { free, filling, held, removing };
    std::atomic<int> state = free;
    char name[PATH_MAX];
};
static_assert(std::atomic<int>::is_always_lock_free, "read from signal handlers");

PendingTemporary pending_temporaries[4];

PendingTemporary* track_temporary(const std::string& name) {
    if (name.size() >= PATH_MAX) return nullptr;
    for (PendingTemporary& slot : pending_temporaries) {
        int expected = PendingTemporary::free;
        if (!slot.state.compare_exchange_strong(expected, PendingTemporary::filling)) continue;
        std::memcpy(slot.name, name.c_str(), name.size() + 1);
        slot.state.store(PendingTemporary::held, std::memory_order_release);
        return &slot;
    }
    return nullptr;
}

void untrack_temporary(PendingTemporary* slot) {
    int expected = PendingTemporary::held;
    if (slot) slot->state.compare_exchange_strong(expected, PendingTemporary::free);
}

// A new file beside the file it will replace, removed unless it was kept
// (renamed over that file): a failed write, a halt raised as an exception
// and a signal that ends the process all leave no temporary behind.
struct Temporary {
    std::string name;
    Descriptor file{-1};
    PendingTemporary* slot = nullptr;
    bool kept = false;

    Temporary() = default;
    Temporary(const Temporary&) = delete;
    Temporary& operator=(const Temporary&) = delete;
    ~Temporary() {
        if (!kept && !name.empty()) ::unlink(name.c_str());
        untrack_temporary(slot);
    }
};

// Creates a new file of a free name in the folder of `target`, with the
// mode less the umask. The name is tracked before the file is made, so
// that no moment leaves a file a signal would not find.
bool create_beside(const std::string& target, mode_t mode, Temporary& temporary) {
    std::string folder = folder_of(target);
    for (int attempt = 0; attempt < 100; ++attempt) {
        uint64_t tag = 0;
        if (::getrandom(&tag, sizeof tag, 0) != sizeof tag) tag = uint64_t(::getpid()) + attempt;
        char name[32];
        std::snprintf(name, sizeof name, ".kiv-%016llx.tmp", static_cast<unsigned long long>(tag));
        std::string candidate = folder + name;
        temporary.slot = track_temporary(candidate);
        int fd;
        while ((fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode)) <
                   0 &&
               errno == EINTR)
            os::check_stop();
        if (fd >= 0) {
            temporary.name = std::move(candidate);
            temporary.file.fd = fd;
            return true;
        }
        int code = errno;
        untrack_temporary(std::exchange(temporary.slot, nullptr));
        errno = code;
        if (errno != EEXIST) return false;
    }
    return false;
}

// Writes the bytes to the temporary, syncs it and renames it over
// `target`; a failure reports the OS's reason for `path`.
Status finish_beside(Temporary& temporary, const std::string& target, std::string_view path,
                     std::span<const uint8_t> bytes) {
    if (!os::write_stoppable(temporary.file.fd, bytes.data(), bytes.size()) ||
        ::fsync(temporary.file.fd) != 0 || !temporary.file.close() ||
        ::rename(temporary.name.c_str(), target.c_str()) != 0)
        return os_failure(path);
    temporary.kept = true;
    return {};
}

// How write_file replaces a file: through a new file beside `target`, or
// (in_place) by writing the file itself.
struct Replacement {
    bool in_place = false;
    std::string target;
    std::optional<struct stat> old; // the file replaced, when there is one
};

// A regular file, or a missing name, is replaced through a new file; a
// link is followed to the file it names.
Replacement plan_replacement(const std::string& name) {
    Replacement plan{false, name, std::nullopt};
    struct stat info;
    bool link = ::lstat(name.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
    if (::stat(name.c_str(), &info) != 0) {
        // A dangling link is written through, as the OS would.
        plan.in_place = link || errno != ENOENT;
        return plan;
    }
    if (!S_ISREG(info.st_mode) || info.st_nlink > 1) {
        plan.in_place = true;
        return plan;
    }
    if (link) {
        char* resolved = ::realpath(name.c_str(), nullptr);
        if (!resolved) {
            plan.in_place = true;
            return plan;
        }
        plan.target = resolved;
        std::free(resolved);
    }
    plan.old = info;
    return plan;
}

// Errors of a new file's creation that mean the folder takes none (no
// permission, or a folder such as /proc/self that holds no files but its
// own): the file itself may still be written in place.
constexpr int folder_refusals[] = {EACCES, EPERM, ENOENT};

bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether a descriptor of this process is open on the file (standard
// output redirected to it, say): a new file would leave it writing to the
// old one, which no name reaches any more.
bool open_here(const struct stat& file) {
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir) return false;
    bool found = false;
    while (const dirent* entry = ::readdir(dir)) {
        char* end = nullptr;
        long fd = std::strtol(entry->d_name, &end, 10);
        struct stat info;
        if (*end == '\0' && end != entry->d_name && fd != ::dirfd(dir) &&
            ::fstat(int(fd), &info) == 0 && same_file(info, file)) {
            found = true;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

// Whether the file carries an access list, which a new file would not.
bool has_access_list(const std::string& name) {
    return ::getxattr(name.c_str(), "system.posix_acl_access", nullptr, 0) > 0;
}

// Gives the new file the old one's owner, group and mode; false when the
// OS does not let us (another user's file, a group we are not in), and
// the new file would not be the old one to its users.
bool take_identity(int fd, const struct stat& old) {
    struct stat now;
    if (::fstat(fd, &now) != 0) return false;
    if ((now.st_uid != old.st_uid || now.st_gid != old.st_gid) &&
        ::fchown(fd, old.st_uid, old.st_gid) != 0)
        return false;
    // A set-group-ID bit the OS drops on its own would be lost too.
    return ::fchmod(fd, old.st_mode & 07777) == 0 && ::fstat(fd, &now) == 0 &&
           (now.st_mode & 07777) == (old.st_mode & 07777);
}

// Replaces the file through a new file beside it; nothing when it is to
// be written in place: a new file could not be the old one (its owner,
// group, mode, access list, links or the descriptors open on it would be
// lost), or the folder takes no new file.
std::optional<Status> replace_regular(const std::string& name, std::string_view path,
                                      std::span<const uint8_t> bytes) {
    Replacement plan = plan_replacement(name);
    if (plan.in_place) return std::nullopt;
    if (plan.old) {
        // Only a file that may be written is replaced: the open a write in
        // place makes decides, and its failure gives the reason. The folder
        // letting a new file in says nothing of the file. A program that
        // runs may not be written in place, but may be replaced.
        {
            Descriptor probe(open_stoppable(plan.target, O_WRONLY));
            if (probe.fd < 0 && errno != ETXTBSY) return os_failure(path);
        }
        if (open_here(*plan.old) || has_access_list(plan.target)) return std::nullopt;
    }
    Temporary temporary;
    if (!create_beside(plan.target, 0666, temporary)) {
        if (std::ranges::find(folder_refusals, errno) != std::end(folder_refusals))
            return std::nullopt;
        return os_failure(path);
    }
    if (plan.old && !take_identity(temporary.file.fd, *plan.old)) return std::nullopt;
    return finish_beside(temporary, plan.target, path, bytes);
}

// Links followed at most, as the system's own path lookup does.
constexpr int most_links = 40;

// The descriptor number a path of the form /dev/fd/N or /proc/self/fd/N
// (or this process's number in place of self) names; -1 for other paths.
int descriptor_number(std::string_view path) {
    std::string own = "/proc/" + std::to_string(::getpid()) + "/fd/";
    for (std::string_view prefix :
         {std::string_view("/dev/fd/"), std::string_view("/proc/self/fd/"),
          std::string_view("/proc/thread-self/fd/"), std::string_view(own)}) {
        if (!path.starts_with(prefix)) continue;
        std::string_view digits = path.substr(prefix.size());
        if (digits.empty() || digits.size() > 9 ||
            !std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; }))
            return -1;
        return std::stoi(std::string(digits));
    }
    return -1;
}

// The open descriptor of this process, writable, that a path names
// through its links (/dev/stdout, /dev/stderr, /dev/fd/N); -1 when the
// path names none.
int named_descriptor(std::string path) {
    for (int hops = 0; hops <= most_links; ++hops) {
        int fd = descriptor_number(path);
        if (fd >= 0) {
            int flags = ::fcntl(fd, F_GETFL);
            return flags >= 0 && (flags & O_ACCMODE) != O_RDONLY ? fd : -1;
        }
        std::string target(PATH_MAX, '\0');
        ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        if (n < 0) return -1;
        target.resize(size_t(n));
        // A relative link is taken from the link's own folder.
        if (!target.starts_with('/')) target = folder_of(path) + target;
        path = std::move(target);
    }
    return -1;
}

// Opens a file to be written in place. An existing file is opened without
// O_CREAT, which a sticky folder refuses for another user's file (the
// protected_regular setting) though the file may be written.
int open_in_place(const std::string& name) {
    int fd = open_stoppable(name, O_WRONLY);
    if (fd < 0 && errno == ENOENT) fd = open_stoppable(name, O_WRONLY | O_CREAT);
    return fd;
}

// Errors of a reservation that mean the new content does not fit.
constexpr int no_room[] = {ENOSPC, EDQUOT, EFBIG};

// A whole regular file written in place gets the room for its new
// content before any old byte is overwritten: a disk too full for it
// fails here, with the old content still whole. A file that takes no
// reservation (such as a /proc file) is written as it is.
Status reserve(int fd, std::string_view path, size_t size) {
    struct stat info;
    if (size == 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return {};
    int code;
    while ((code = ::posix_fallocate(fd, 0, off_t(size))) == EINTR) os::check_stop();
    if (std::ranges::find(no_room, code) == std::end(no_room)) return {};
    errno = code;
    return os_failure(path);
}

// After the new content: a regular file loses the old bytes beyond it
// (other files, such as devices and pipes, have nothing to cut).
bool cut_after(int fd, size_t size) {
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return true;
    return ::ftruncate(fd, off_t(size)) == 0;
}

std::string last_failed_path;

void check(const Status& status) {
    if (status.ok()) return;
    last_failed_path = status.path;
    runtime::fire_error(runtime::Category::access, err::access::cannot_open);
}

} // namespace

bool dir_path_q(std::string_view path) {
    auto separator = [](char c) { return c == '/' || c == '\\'; };
    if (path.empty()) return false;
    if (separator(path.back())) return true;
    for (std::string_view dots : {"..", "."}) {
        if (!path.ends_with(dots)) continue;
        size_t before = path.size() - dots.size();
        return before == 0 || separator(path[before - 1]);
    }
    return false;
}

Status read_file_into(std::string_view path, const ReadOptions& options, const ReadRoom& room,
                      size_t& used) {
    used = 0;
    int64_t start = options.seek.value_or(0);
    if (start < 0) return failure(path, Fault::other);
    std::string name = os_path(path, options.unquote);
    Descriptor file(open_stoppable(name, O_RDONLY));
    struct stat info;
    if (file.fd < 0 || ::fstat(file.fd, &info) != 0) return os_failure(path);
    if (S_ISDIR(info.st_mode)) return failure(path, Fault::is_directory);
    // A size of 0 is what pipes, devices and /proc files report whatever
    // they hold: those are read until they end.
    bool size_known = info.st_size > 0;
    int64_t limit = limit_of(options.part);
    if (size_known) limit = std::min(limit, std::max<int64_t>(info.st_size - start, 0));
    if (limit > 0 && !(skip_to(file.fd, start) && read_all(file.fd, limit, size_known, room, used)))
        return os_failure(path);
    return {};
}

BytesResult read_file(std::string_view path, const ReadOptions& options) {
    BytesResult result;
    size_t used = 0;
    result.status = read_file_into(
        path, options,
        [&](size_t size) {
            result.bytes.resize(size);
            return result.bytes.data();
        },
        used);
    result.bytes.resize(result.status.ok() ? used : 0);
    return result;
}

std::vector<std::string> split_lines(std::span<const uint8_t> text) {
    std::vector<std::string> lines;
    auto chars = reinterpret_cast<const char*>(text.data());
    size_t begin = 0;
    while (begin < text.size()) {
        size_t end = begin;
        while (end < text.size() && text[end] != '\n') ++end;
        size_t line_end = end;
        if (end < text.size() && line_end > begin && text[line_end - 1] == '\r') --line_end;
        lines.emplace_back(chars + begin, line_end - begin);
        begin = end + 1;
    }
    return lines;
}

Status write_file(std::string_view path, std::span<const uint8_t> bytes,
                  const WriteOptions& options) {
    if (options.seek && *options.seek < 0) return failure(path, Fault::other);
    bytes = bytes.first(size_t(std::min<int64_t>(limit_of(options.part), int64_t(bytes.size()))));
    std::string name = os_path(path, options.unquote);
    bool whole = !options.seek && !options.append;
    if (whole) {
        // A stream of this process named by a path (/dev/stdout redirected
        // to a file) is written where it stands, as printing would.
        if (int stream = named_descriptor(name); stream >= 0)
            return os::write_stoppable(stream, bytes.data(), bytes.size()) ? Status{}
                                                                           : os_failure(path);
        if (std::optional<Status> replaced = replace_regular(name, path, bytes)) return *replaced;
    }
    Descriptor file(open_in_place(name));
    if (file.fd < 0) return os_failure(path);
    if (options.append && ::lseek(file.fd, 0, SEEK_END) < 0) return os_failure(path);
    if (options.seek && ::lseek(file.fd, *options.seek, SEEK_SET) < 0) return os_failure(path);
    if (whole) {
        if (Status reserved = reserve(file.fd, path, bytes.size()); !reserved.ok()) return reserved;
    }
    if (!os::write_stoppable(file.fd, bytes.data(), bytes.size())) return os_failure(path);
    if (whole && !cut_after(file.fd, bytes.size())) return os_failure(path);
    if (!file.close()) return os_failure(path);
    return {};
}

Status write_lines(std::string_view path, std::span<const std::string> lines,
                   const WriteOptions& options) {
    lines = lines.first(size_t(std::min<int64_t>(limit_of(options.part), int64_t(lines.size()))));
    std::vector<uint8_t> text;
    for (const std::string& line : lines) {
        text.insert(text.end(), line.begin(), line.end());
        text.push_back('\n');
    }
    WriteOptions whole = options;
    whole.part.reset();
    return write_file(path, text, whole);
}

ListResult read_dir(std::string_view path) {
    ListResult result;
    std::string name(path);
    DIR* dir = ::opendir(name.c_str());
    if (!dir) return {os_failure(path), {}};
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (!entry) break;
        std::string_view entry_name = entry->d_name;
        if (entry_name == "." || entry_name == "..") continue;
        bool directory = entry->d_type == DT_DIR;
        if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
            // Links count as what they point to.
            struct stat info;
            directory =
                ::fstatat(::dirfd(dir), entry->d_name, &info, 0) == 0 && S_ISDIR(info.st_mode);
        }
        result.names.emplace_back(entry_name);
        if (directory) result.names.back().push_back('/');
    }
    if (errno != 0) result.status = os_failure(path);
    ::closedir(dir);
    if (!result.status.ok()) result.names.clear();
    std::sort(result.names.begin(), result.names.end());
    return result;
}

std::optional<FileDate> query_file(std::string_view path) {
    std::string name(path);
    struct stat info;
    std::tm utc;
    if (::stat(name.c_str(), &info) != 0 || !::gmtime_r(&info.st_mtim.tv_sec, &utc))
        return std::nullopt;
    return FileDate{utc.tm_year + 1900,
                    utc.tm_mon + 1,
                    utc.tm_mday,
                    utc.tm_hour,
                    utc.tm_min,
                    utc.tm_sec,
                    int32_t(info.st_mtim.tv_nsec)};
}

Status delete_(std::string_view path) {
    std::string name(path);
    int done = dir_path_q(path) ? ::rmdir(name.c_str()) : ::unlink(name.c_str());
    return done == 0 ? Status{} : os_failure(path);
}

Status rename(std::string_view from, std::string_view to) {
    std::string source(from), target(to);
    if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
        return {};
    if (errno != EINVAL && errno != ENOSYS) return os_failure(from);
    // The file system cannot refuse a replacement itself: look first.
    struct stat info;
    if (::lstat(target.c_str(), &info) == 0) return failure(from, Fault::exists);
    return ::rename(source.c_str(), target.c_str()) == 0 ? Status{} : os_failure(from);
}

Status make_dir(std::string_view path) {
    std::string name(path);
    return ::mkdir(name.c_str(), 0777) == 0 ? Status{} : os_failure(path);
}

Status make_private_dirs(std::string_view path) {
    std::string name(path);
    while (name.size() > 1 && name.back() == '/') name.pop_back();
    // Each prefix ending before a slash, then the whole path.
    for (size_t end = name.find('/', 1);; end = name.find('/', end + 1)) {
        std::string prefix = name.substr(0, end);
        if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return os_failure(prefix);
        if (end == std::string::npos) break;
    }
    return file_attributes(name) == FileKind::directory ? Status{}
                                                        : failure(path, Fault::not_directory);
}

Status replace_file(std::string_view path, std::span<const uint8_t> bytes) {
    std::string name(path);
    Temporary temporary;
    if (!create_beside(name, 0600, temporary)) return os_failure(path);
    return finish_beside(temporary, name, path, bytes);
}

FileKind file_attributes(std::string_view path) {
    std::string name(path);
    struct stat info;
    if (::stat(name.c_str(), &info) != 0) return FileKind::none;
    return S_ISDIR(info.st_mode) ? FileKind::directory : FileKind::file;
}

// Read from the file's metadata: the file is never opened, so a FIFO
// neither blocks the query nor loses its writer to it.
std::optional<int64_t> file_size(std::string_view path) {
    std::string name(path);
    struct stat info;
    if (::stat(name.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) return std::nullopt;
    return int64_t(info.st_size);
}

std::string current_dir() {
    std::string dir(256, '\0');
    while (!::getcwd(dir.data(), dir.size())) {
        if (errno != ERANGE) return {};
        dir.resize(dir.size() * 2);
    }
    dir.resize(dir.find('\0'));
    if (!dir.ends_with('/')) dir.push_back('/');
    return dir;
}

Content read(std::string_view path, const ReadOptions& options, bool binary, bool lines) {
    if (dir_path_q(path)) {
        ListResult listing = read_dir(path);
        check(listing.status);
        return {Content::Kind::listing, {}, std::move(listing.names)};
    }
    BytesResult file = read_file(path, options);
    check(file.status);
    if (lines && !binary) return {Content::Kind::lines, {}, split_lines(file.bytes)};
    return {Content::Kind::bytes, std::move(file.bytes), {}};
}

void write(std::string_view path, std::span<const uint8_t> bytes, const WriteOptions& options) {
    check(write_file(path, bytes, options));
}

void write(std::string_view path, std::span<const std::string> lines, const WriteOptions& options) {
    check(write_lines(path, lines, options));
}

void remove_abandoned_temporaries() {
    for (PendingTemporary& slot : pending_temporaries) {
        int expected = PendingTemporary::held;
        if (slot.state.compare_exchange_strong(expected, PendingTemporary::removing))
            ::unlink(slot.name);
    }
}

std::string reason_of(int code) {
    const char* text = ::strerrordesc_np(code);
    return text ? text : "Unknown error " + std::to_string(code);
}

const std::string& failed_path() {
    return last_failed_path;
}

std::string to_local_file(std::string_view file, bool full) {
    std::string local;
    if (full && !file.starts_with('/')) local = current_dir();
    local += file;
    return local;
}

std::string to_kiv_file(std::string_view local) {
    std::string file;
    for (char c : local)
        if (c != '/' || !file.ends_with('/')) file.push_back(c);
    return file;
}

} // namespace kiv::io
