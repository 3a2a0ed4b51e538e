#include "tools/operator_server/publish.h"

#include "tools/operator_server/crypto.h"

#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>

namespace fs = std::filesystem;

namespace operator_server {

namespace {

struct SourceFree {
    void operator()(zip_source_t* s) const { zip_source_free(s); }
};
using SourcePtr = std::unique_ptr<zip_source_t, SourceFree>;

// An archive being written; one that is not committed with zip_close is discarded.
struct ArchiveDiscard {
    void operator()(zip_t* a) const { zip_discard(a); }
};
using ArchivePtr = std::unique_ptr<zip_t, ArchiveDiscard>;

[[noreturn]] void zipFailure(const char* what, zip_error_t* error) {
    std::string text = std::string("zip: ") + what + ": " + zip_error_strerror(error);
    zip_error_fini(error);
    throw std::runtime_error(text);
}

std::string readWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::int64_t modifiedSeconds(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? static_cast<std::int64_t>(info.st_mtime) : 0;
}

std::string withSlashes(std::string name) {
    std::replace(name.begin(), name.end(), '\\', '/');
    return name;
}

}  // namespace

bool isResourceArchive(const std::string& name) {
    auto dot = name.rfind('.');
    if (dot == std::string::npos || name.compare(dot, std::string::npos, ".zip") != 0) return false;
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : char(c); });
    return lower.find("resource") != std::string::npos;
}

std::string zipOneFile(const std::string& entryName, const std::string& bytes, std::int64_t modifiedTime) {
    zip_error_t error;
    zip_error_init(&error);
    SourcePtr target(zip_source_buffer_create(nullptr, 0, 0, &error));
    if (!target) zipFailure("buffer", &error);
    ArchivePtr archive(zip_open_from_source(target.get(), ZIP_TRUNCATE, &error));
    if (!archive) zipFailure("open", &error);
    // The archive would free the buffer on close; we still need to read it.
    zip_source_keep(target.get());

    SourcePtr content(zip_source_buffer(archive.get(), bytes.data(), bytes.size(), 0));
    zip_int64_t index = content ? zip_file_add(archive.get(), entryName.c_str(), content.get(), ZIP_FL_ENC_UTF_8) : -1;
    if (index < 0) throw std::runtime_error(std::string("zip: add: ") + zip_strerror(archive.get()));
    content.release();  // the archive owns it now
    zip_set_file_compression(archive.get(), static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 0);
    zip_file_set_mtime(archive.get(), static_cast<zip_uint64_t>(index), static_cast<time_t>(modifiedTime), 0);
    if (zip_close(archive.get()) != 0)
        throw std::runtime_error(std::string("zip: close: ") + zip_strerror(archive.get()));
    archive.release();  // closed and freed by zip_close

    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_source_stat(target.get(), &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE) ||
        zip_source_open(target.get()) != 0)
        throw std::runtime_error("zip: cannot read the archive back");
    std::string result(stat.size, '\0');
    zip_int64_t got = zip_source_read(target.get(), result.data(), result.size());
    zip_source_close(target.get());
    if (got != static_cast<zip_int64_t>(result.size())) throw std::runtime_error("zip: short read");
    return result;
}

std::string PublishedFile::listLine() const {
    std::string line = name + "|" + md5 + "|" + std::to_string(size);
    if (!archive.empty()) line += "[" + archive + "]";
    return line;
}

PublishedSet publishFolder(const std::string& folder, const PublishOptions& options) {
    fs::path root(folder);
    if (!fs::is_directory(root)) throw std::runtime_error("not a folder: " + folder);

    std::set<std::string> unpacked;
    for (const auto& name : options.unpacked) unpacked.insert(withSlashes(name));

    std::vector<fs::path> paths;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file()) paths.push_back(entry.path());
    std::sort(paths.begin(), paths.end());

    PublishedSet set;
    for (const auto& path : paths) {
        std::string relative = fs::relative(path, root).generic_string();
        std::string bytes = readWhole(path);

        PublishedFile file;
        file.name = relative;
        std::replace(file.name.begin(), file.name.end(), '/', '\\');
        file.md5 = md5Hex(bytes);
        file.size = bytes.size();

        if (isResourceArchive(file.name) || unpacked.count(relative)) {
            file.urlPath = "/game1/" + relative;
            set.served[file.urlPath] = std::move(bytes);
        } else {
            // Archive paths in the list use "/", so the launcher unpacks them
            // from the game folder: the entry carries the file's whole
            // relative path.
            file.archive = relative + ".zip";
            file.urlPath = "/game1/" + file.archive;
            std::string entry = options.entryBaseNames ? path.filename().string() : relative;
            set.served[file.urlPath] = zipOneFile(entry, bytes, modifiedSeconds(path));
        }
        set.fileList += file.listLine() + "\n";
        set.files.push_back(std::move(file));
    }
    return set;
}

}  // namespace operator_server
