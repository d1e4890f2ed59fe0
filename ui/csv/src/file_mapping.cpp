// Read-only mappings of file ranges (POSIX).

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "csv/csv_parser.h"

namespace csv::internals {

std::size_t page_size() {
    static const std::size_t size = [] {
        const long s = ::sysconf(_SC_PAGESIZE);
        return s > 0 ? static_cast<std::size_t>(s) : std::size_t{4096};
    }();
    return size;
}

// Unmaps from the page-aligned base, not from where the view starts, because munmap needs the
// aligned address.
FileMapping::~FileMapping() {
    ::munmap(base_, mapped_);
    ::close(fd_);
}

// A length of 0 means from offset to the end of the file. Failures throw std::system_error; on
// success the returned object owns the descriptor and the mapping.
std::shared_ptr<FileMapping> map_file_range(const std::string& path, std::size_t offset,
                                            std::size_t length) {
    const auto failure = [&](int error) {
        return std::system_error(error, std::generic_category(), "cannot map " + path);
    };
    if (path.empty()) throw failure(EINVAL);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw failure(errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        // Saved first, since close may overwrite errno.
        const int error = errno;
        ::close(fd);
        throw failure(error);
    }
    const auto size = static_cast<std::size_t>(st.st_size);
    // The first test keeps size - offset from wrapping, and subtracting avoids the overflow that
    // offset + length could have.
    if (offset > size || (length != 0 && length > size - offset)) {
        ::close(fd);
        throw failure(EINVAL);
    }
    if (length == 0) length = size - offset;
    // mmap takes page-aligned offsets only. With 4096-byte pages, offset 5000 and length 100 map
    // 1004 bytes from 4096, and the view starts 904 bytes in.
    const std::size_t aligned = offset / page_size() * page_size();
    const std::size_t mapped = offset - aligned + length;
    // A length of 0 (a file of zero bytes) is refused by mmap itself.
    void* base = ::mmap(nullptr, mapped, PROT_READ, MAP_SHARED, fd, static_cast<off_t>(aligned));
    if (base == MAP_FAILED) {
        const int error = errno;
        ::close(fd);
        throw failure(error);
    }
    return std::make_shared<FileMapping>(fd, base, mapped,
                                         static_cast<const char*>(base) + (offset - aligned),
                                         length);
}

}  // namespace csv::internals
