/*
 * Turns a game folder into a PublishedSet held in memory: scans it, copies or packs each file into
 * a string, picks the name it is served under, and renders the list text last from the finished
 * entries. One case-folded set of taken names runs through the whole loop, so the order of its
 * steps matters.
 */
#include "tools/operator_server/publish.h"

#include "published/file_list.h"
#include "published/tree_paths.h"
#include "tools/publisher/archive_naming.h"
#include "tools/publisher/file_packing.h"
#include "tools/publisher/game_folder.h"
#include "tools/publisher/publish_error.h"
#include "tools/publisher/publish_names.h"

#include <set>

namespace operator_server {

PublishedSet publishFolder(const std::string& folder, const PublishOptions& options) {
    // Launcher tests serve names too long for the file system on purpose.
    publisher::FolderScan scan = publisher::scanGameFolder(folder, options.unpacked, publisher::LongNames::Allowed);
    // Only the first problem found is reported.
    if (!scan.problems.empty()) throw publisher::PublishError(scan.problems.front());

    std::set<std::string> taken;
    // Every source name is taken before the first target is chosen, so a target is also weighed
    // against files handled later.
    for (const auto& file : scan.files) taken.insert(publisher::caseKey(file.relative));
    PublishedSet set;
    for (const auto& source : scan.files) {
        publisher::StringSink sink;
        PublishedFile file;
        file.name = listedNameOf(source.relative);
        publisher::ReadFile read;
        if (source.form == publisher::Form::AsIs) {
            read = publisher::copyFile(source.path, source.relative, sink);
        } else {
            // With entryBaseNames "data/maps/a.bin" gives the entry "a.bin"; without a slash npos
            // + 1 wraps to 0 and the whole name stays.
            const std::string entry =
                options.entryBaseNames ? source.relative.substr(source.relative.rfind('/') + 1) : source.relative;
            read = publisher::packSingleFile(source.path, source.relative, entry, sink);
        }
        file.md5 = read.md5;
        file.size = read.stamp.size;
        const std::string target = publisher::targetFor(source.relative, source.form, read.md5, {}, taken, true);
        taken.insert(publisher::caseKey(target));
        if (source.form == publisher::Form::Archived) file.archive = target;
        file.urlPath = servedPathOf(gameFilePath(target));
        set.served[file.urlPath] = sink.take();
        set.files.push_back(std::move(file));
    }
    set.fileList = publisher::listText(set.files);
    return set;
}

}  // namespace operator_server
