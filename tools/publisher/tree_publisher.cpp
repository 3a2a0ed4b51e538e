/*
 * Publishes a game folder into the tree that launchers download from. publishTree makes one
 * TreePublish, whose run() takes the steps in a fixed order: read what changed, pack it into
 * staged files, name it, decide the new list, commit the contents, sign what names them, then
 * remove what is out of date. Each scanned file is an Item that moves between Keep, Digest and
 * Write, while state_ holds what earlier publishes left and is saved at the very end. A dry run
 * has no writer_, so the same decisions are reported and nothing is written.
 */
#include "tools/publisher/tree_publisher.h"

#include "tools/publisher/tree_publish_run.h"

#include "net/sha256_digest.h"
#include "net/signed_statement.h"
#include "platform/atomic_file.h"
#include "published/file_list.h"
#include "published/tree_paths.h"
#include "published/version_files.h"
#include "tools/publisher/archive_naming.h"
#include "tools/publisher/digests.h"
#include "tools/publisher/file_packing.h"
#include "tools/publisher/game_folder.h"
#include "tools/publisher/parallel_each.h"
#include "tools/publisher/publish_error.h"
#include "tools/publisher/publish_names.h"
#include "tools/publisher/publish_state.h"
#include "tools/publisher/published_file.h"
#include "tools/publisher/signing_key.h"
#include "tools/publisher/statement_file.h"
#include "tools/publisher/tree_writer.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <thread>

namespace publisher {

using namespace steps;

// A file that cannot be opened gives nothing, while an empty one gives an empty string; callers
// rely on the difference. Binary mode keeps the bytes as they are, since they are compared and
// digested.
std::optional<std::string> readTreeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Say the tolerance is 300, the clock 1000, the earlier time 1100 and was 1200. The result rises
// to 1100, then to 1200, and becomes 1201 to lie after was. Had was been issued at 1400, beyond
// 1300, it would be passed over and the result would be 1100.
std::int64_t issueTimeAfter(std::int64_t clock, std::initializer_list<std::int64_t> earlier,
                            const std::optional<SignedStatement>& was) {
    // Never issued before a statement a launcher may have taken already,
    // unless that time lies beyond this computer's clock: launchers refuse
    // such a statement, and do not hold its time against later ones.
    std::int64_t issued = clock;
    for (std::int64_t time : earlier)
        if (time <= clock + kClockTolerance) issued = std::max(issued, time);
    if (was && was->issued <= clock + kClockTolerance) issued = std::max(issued, was->issued);
    // A new statement is issued after the one it replaces: launchers take a
    // second statement of the same time only when it is the same.
    if (was && issued <= was->issued && was->issued <= clock + kClockTolerance) issued = was->issued + 1;
    return issued;
}

namespace {

namespace fs = std::filesystem;

const std::string kListName(kTreeFileList);
const std::string kListStatementName = statementPathOf(kTreeFileList);
const std::string kLauncherName(kTreeLauncher);
const std::string kLauncherStatementName = statementPathOf(kTreeLauncher);

// Follows links, unlike the lstat checks that decide whether a file may be kept. Folders and other
// special files give nothing.
std::optional<std::uint64_t> treeFileSize(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return static_cast<std::uint64_t>(info.st_size);
}

void checkVersionText(const std::string& what, const std::string& text) {
    if (std::string problem = versionProblem(text); !problem.empty()) throw PublishError(what + " " + problem);
}

// role and option serve the wording of the errors. A failure to load is caught and thrown again so
// that the message says which of the two keys it is about.
SigningKey keyFor(const std::string& role, const std::string& option, const std::string& file) {
    if (file.empty()) throw PublishError("the " + role + " key is missing: name its private key file with " + option);
    try {
        return SigningKey::load(file);
    } catch (const PublishError& e) {
        throw PublishError("the " + role + " key: " + e.what() + " (make one with: halvory-publish --make-key " + file +
                           ")");
    }
}

// Without a state (a tree from before, or one whose state was lost), what
// the live list names, as a launcher reads it, is held for it, so nothing
// it needs is replaced.
PublishState stateFromLiveList(const std::string& tree, std::int64_t now) {
    PublishState state;
    auto list = readTreeFile(tree + "/" + kListName);
    if (!list) return state;
    forEachListEntry(*list, [&](ListEntry entry) {
        PublishState::Held held;
        held.md5 = std::move(entry.md5);
        held.archive = entry.archive.has_value();
        held.named = now;
        // An archived file is held under its archive's name, any other under its own.
        const std::string target = relativeNameOf(entry.archive.value_or(entry.name));
        // An entry whose file is not in the tree is left out. treeSha256 stays empty for the
        // others: the list does not give the digest of the file as stored, so heldIntact accepts
        // one only by the digest of freshly packed bytes.
        if (auto size = treeFileSize(tree + "/" + gameFilePath(target))) {
            held.size = *size;
            state.held[target] = held;
        }
    });
    return state;
}

}  // namespace

// The caller may supply the clock; otherwise it is the system's, in whole seconds.
std::int64_t TreePublish::now() const {
    if (options_.now) return options_.now();
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Totals grow as the steps find work, so they can still rise after the first files are done.
void TreePublish::countWork(std::uint64_t files, std::uint64_t bytes) {
    if (!progress_) return;
    progress_->filesTotal += files;
    progress_->bytesTotal += bytes;
}

ReadProgress TreePublish::bytesRead() {
    // Without progress the result is an empty function, which has to be tested before it is
    // called, as makeChunkPack does.
    if (!progress_) return {};
    return [this](std::uint64_t bytes) { progress_->bytesDone += bytes; };
}

void TreePublish::fileDone() {
    if (progress_) ++progress_->filesDone;
}

// Whoever may write the tree must not choose what is signed: a file is kept
// only as this publisher wrote it, known by its stamp, or else read again
// and found to have the digest it had when written.
bool TreePublish::heldIntact(const std::string& target, const std::string& md5, bool archive,
                             const std::string& packedSha256) {
    // The record has to agree on content and form before the file itself is looked at.
    auto found = state_.held.find(target);
    if (found == state_.held.end() || found->second.md5 != md5 || found->second.archive != archive) return false;
    PublishState::Held& held = found->second;
    // Found changed earlier in this run: neither read nor reported a second time.
    if (changedInTree_.contains(target)) return false;
    const std::string path = treePath(gameFilePath(target));
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<std::uint64_t>(info.st_size) != held.size)
        return false;
    const FileStamp stamp = stampOf(info);
    // The usual case, which saves reading the file: it has a digest on record and its stamp is the
    // one taken with it.
    if (!held.treeSha256.empty() && held.treeStamp == stamp) return true;
    // The digest on record comes first. packedSha256 helps where there is none, as for a file
    // known from the live list alone; with neither, nothing vouches for the file and it is written
    // again.
    const std::string& expected = !held.treeSha256.empty() ? held.treeSha256 : packedSha256;
    if (expected.empty()) return false;
    if (sha256OfFile(path) != expected) {
        changedInTree_.insert(target);
        change("rewrite " + gameFilePath(target) + " (it changed in the tree since it was written)");
        return false;
    }
    // Recorded for the next publish, which can then go by the stamp.
    held.treeSha256 = expected;
    held.treeStamp = stamp;
    return true;
}

// Gathers all problems into one error, a line for each, so that they can be mended in one go. With
// none it returns and the publish goes on.
static void refuseProblems(const std::vector<std::string>& problems) {
    if (problems.empty()) return;
    std::string text = std::to_string(problems.size()) + (problems.size() == 1 ? " problem" : " problems") +
                       " in the game folder, nothing published:";
    for (const auto& problem : problems) text += "\n  " + problem;
    throw PublishError(text);
}

// Checks options and keys first, then the folders, and scans the game before it makes a writer.
// The state comes last, corrected by what the live list and the live manifest say.
void TreePublish::load() {
    if (options_.gameVersion) checkVersionText("the game version", *options_.gameVersion);
    if (!options_.launcherFile.empty()) {
        if (options_.launcherVersion.empty())
            throw PublishError("a new launcher needs its version (--launcher-version)");
        checkVersionText("the launcher version", options_.launcherVersion);
        launcherKey_ = keyFor("launcher", "--launcher-key", options_.launcherKeyFile);
        report_.launcherPublicKey = launcherKey_->publicKeyBase64();
    } else if (!options_.launcherVersion.empty()) {
        throw PublishError("--launcher-version needs the launcher itself (--launcher)");
    }
    listKey_ = keyFor("list", "--list-key", options_.listKeyFile);
    report_.listPublicKey = listKey_->publicKeyBase64();

    // Publishing into the game folder would publish the tree along next time.
    std::error_code error;
    auto folderOf = [&error](const std::string& path) {
        std::string text = fs::weakly_canonical(path, error).string();
        while (text.size() > 1 && text.back() == '/') text.pop_back();
        // The closing slash keeps whole folder names apart: '/srv/game-tree/' does not begin with
        // '/srv/game/', but '/srv/game/tree/' does. The same folder given twice is refused as
        // well.
        return text + "/";
    };
    const std::string game = folderOf(options_.gameFolder), tree = folderOf(options_.tree);
    if (!error && tree.rfind(game, 0) == 0)
        throw PublishError("the tree '" + options_.tree + "' lies inside the game folder '" + options_.gameFolder +
                           "'");

    scan_ = scanGameFolder(options_.gameFolder, options_.unpacked);
    refuseProblems(scan_.problems);

    // Later steps test writer_ before they touch the tree, which is how a dry run passes through
    // the same code.
    if (!options_.dryRun) writer_.emplace(options_.tree);
    if (writer_ && options_.onCommit) writer_->onCommit = options_.onCommit;
    if (writer_) spool_ = std::make_unique<ChunkSpool>(*writer_);
    statePath_ = options_.stateFile.empty() ? defaultStateFile(options_.tree) : options_.stateFile;
    // Resolved through its links: a state reached through one into the tree
    // lies inside it all the same.
    if (!error && folderOf(statePath_).rfind(tree, 0) == 0)
        throw PublishError("the state '" + statePath_ + "' lies inside the tree '" + options_.tree +
                           "': whoever may write the tree would choose what is signed");
    PublishState live = stateFromLiveList(options_.tree, now());
    if (auto saved = loadPublishState(statePath_, now()))
        state_ = std::move(*saved);
    else
        state_ = live;
    // A run stopped after the list was written and before the state was
    // saved leaves a state older than the live list: what the list names
    // holds what the list says, whatever the state remembers.
    for (auto& [target, held] : live.held) {
        auto& known = state_.held[target];
        // Where the two agree, the state's entry stays, with its digest and stamp. Where they
        // differ it is replaced whole, since that digest belonged to other content; the release
        // set here lets removeOld treat it as named until now.
        if (known.md5 != held.md5 || known.archive != held.archive || known.size != held.size) {
            held.release = state_.release;
            known = held;
        }
    }
    // Both need the state in place: they compare with its entries and take its release.
    readLiveChunkManifest();
    readLiveStore();
}

// Sorts the files by how much must be read. A known file with the same stamp keeps its MD5 unread.
// A known one with another stamp is digested first, as its content may be the same. A new one goes
// straight to packing, which yields the MD5 in the same read; a dry run packs nothing and digests
// it instead.
void TreePublish::plan() {
    items_.reserve(scan_.files.size());
    std::uint64_t newFiles = 0, newBytes = 0;
    for (const auto& file : scan_.files) {
        Item item;
        item.file = &file;
        auto before = state_.sources.find(file.relative);
        // before points into state_.sources and file into scan_.files, so neither may change while
        // items are in use. saveState clears the sources when before is no longer needed.
        if (before != state_.sources.end()) item.before = &before->second;
        const bool sameStamp = item.before && item.before->stamp == file.stamp && !options_.rehash;
        if (sameStamp) {
            item.read = {item.before->md5, file.stamp};
        } else if (item.before || options_.dryRun) {
            item.need = Item::Need::Digest;
        } else {
            item.need = Item::Need::Write;
            ++newFiles;
            newBytes += file.stamp.size;
        }
        // Whatever is read anyway is cut for the chunk store on the way.
        item.storeWork = item.need != Item::Need::Keep && !options_.dryRun;
        items_.push_back(std::move(item));
    }
    std::vector<const SourceFile*> toRead;
    for (const auto& item : items_)
        if (item.need != Item::Need::Keep) toRead.push_back(item.file);
    // All files due to be read are checked here, so that an unreadable one stops the publish
    // before the long passes begin.
    refuseProblems(unreadableFiles(toRead));
    countWork(newFiles, newBytes);
}

// hardware_concurrency() may return 0 when the number is not known, hence at least one thread.
unsigned threadCount(unsigned jobs) { return jobs ? jobs : std::max(1u, std::thread::hardware_concurrency()); }

// Reads the files whose stamp changed, then decides for them and for the unread ones whether the
// last target still serves. Files already marked Write are new and have nothing to compare with.
void TreePublish::digestChanged() {
    std::vector<Item*> work;
    std::uint64_t bytes = 0;
    for (auto& item : items_)
        if (item.need == Item::Need::Digest) {
            work.push_back(&item);
            bytes += item.file->stamp.size;
        }
    countWork(work.size(), bytes);
    parallelEach(work.size(), threadCount(options_.jobs), [&](std::size_t i) {
        Item& item = *work[i];
        std::optional<StoreCutter> cutter;
        item.read = digestFile(item.file->path, item.file->relative, bytesRead(), storeTap(item, cutter));
        if (cutter) {
            item.cut = cutter->finish();
            // This MD5 is kept apart because packing may read the file again and replace read.md5.
            // packChanged then compares the two and so notices a file that changed between the
            // reads.
            item.cutMd5 = item.read.md5;
        }
        fileDone();
    });

    // A file whose content is where the last publish put it needs nothing;
    // any other is written (in a dry run, only said to be).
    std::uint64_t files = 0;
    bytes = 0;
    for (auto& item : items_) {
        if (item.need == Item::Need::Write) continue;
        const bool archive = item.file->form == Form::Archived;
        // Without archives there is nothing in game1/ to find: the content counts.
        const bool kept = item.before && (item.before->target != item.file->relative) == archive &&
                          (options_.archives ? heldIntact(item.before->target, item.read.md5, archive)
                                             : item.before->md5 == item.read.md5);
        item.need = kept ? Item::Need::Keep : Item::Need::Write;
        if (kept) {
            item.target = item.before->target;
        } else if (options_.archives) {
            ++files;
            bytes += item.file->stamp.size;
        }
    }
    // The new files were counted by plan already; these are the known ones that turned out to need
    // packing.
    if (!options_.dryRun) countWork(files, bytes);
}

// Does all the packing into staged files on several threads, one task for each piece of work.
// Afterwards it checks that the separate reads of a file saw the same bytes.
void TreePublish::packChanged() {
    if (options_.dryRun) return;
    // A game file to pack or copy (and cut for the store on the way), one
    // only to cut for the store, or a large file's chunk pack to make: two
    // of one file may run at once.
    enum class Kind { Archive, Store, Chunks };
    struct Task {
        Item* item;
        Kind kind;
    };
    std::vector<Task> work;
    for (auto& item : items_) {
        // Packing cuts for the store in the same read, so a Store task is added only when no
        // Archive task is and the digest pass has not cut the file. A chunk pack is a task of its
        // own beside either.
        if (options_.archives && item.need == Item::Need::Write)
            work.push_back({&item, Kind::Archive});
        else if (item.storeWork && !item.cut)
            work.push_back({&item, Kind::Store});
        if (item.makeChunks) work.push_back({&item, Kind::Chunks});
    }
    // The largest first, so that no thread is left with a big file at the end.
    std::stable_sort(work.begin(), work.end(),
                     [](const Task& a, const Task& b) { return a.item->file->stamp.size > b.item->file->stamp.size; });
    parallelEach(work.size(), threadCount(options_.jobs), [&](std::size_t i) {
        Item& item = *work[i].item;
        if (work[i].kind == Kind::Store) {
            storeRead(item);
            return;
        }
        // Staged output lies apart from the final name until commitGameFiles or commitChunks
        // commits it.
        StagedFile staged = writer_->stage();
        if (work[i].kind == Kind::Chunks) {
            makeChunkPack(item, staged);
            return;
        }
        FileSink sink(staged.fd(), item.file->relative);
        std::optional<StoreCutter> cutter;
        // The tap hands the cutter the bytes as they are packed or copied, which saves a second
        // read of the file.
        const ReadTap tap = storeTap(item, cutter);
        if (item.file->form == Form::Archived) {
            item.read = packSingleFile(item.file->path, item.file->relative, item.file->relative, sink, bytesRead(),
                                       kZip64Size, tap);
        } else {
            item.read = copyFile(item.file->path, item.file->relative, sink, bytesRead(), tap);
        }
        if (cutter) {
            item.cut = cutter->finish();
            item.cutMd5 = item.read.md5;
        }
        // The order matters: what the sink still holds has to be in the file before it is closed,
        // and the digest is then taken from the complete file.
        sink.flush();
        staged.close(item.file->relative);
        item.stagedSha256 = sha256OfFile(staged.path());
        item.staged = std::move(staged);
        fileDone();
    });
    // A pack made of other bytes than the ones listed would be signed for them.
    for (const auto& item : items_)
        if ((item.makeChunks && item.chunkedMd5 != item.read.md5) || (item.cut && item.cutMd5 != item.read.md5))
            throw PublishError("'" + item.file->relative +
                               "' changed while it was read; publish again once it is still");
}

// Gives each changed file its place in the tree and builds the list entries in item order. It
// needs the MD5 of each file and the digest of its staged bytes, so it follows packChanged.
void TreePublish::name() {
    // Filled with the game's own names and the kept targets before a new target is chosen, so that
    // targetFor also knows of files further down the list.
    std::set<std::string> taken;
    for (const auto& item : items_) {
        taken.insert(caseKey(item.file->relative));
        if (item.need == Item::Need::Keep) taken.insert(caseKey(item.target));
    }
    for (auto& item : items_) {
        if (item.need == Item::Need::Write) {
            item.target =
                targetFor(item.file->relative, item.file->form, item.read.md5, state_.held, taken, !item.before);
            // The tree may hold this content already (a file touched, or a
            // tree published before its state was kept).
            item.fresh = options_.archives &&
                         !heldIntact(item.target, item.read.md5, item.file->form == Form::Archived, item.stagedSha256);
            // The tree holds this content already, so the staged copy is let go and
            // commitGameFiles counts the file as unchanged.
            if (!item.fresh) item.staged = StagedFile();
        }
        // Entered at once, so that the next files see this choice too.
        taken.insert(caseKey(item.target));

        PublishedFile listed;
        listed.name = listedNameOf(item.file->relative);
        listed.md5 = item.read.md5;
        listed.size = item.read.stamp.size;
        if (item.file->form == Form::Archived) listed.archive = item.target;
        listed.urlPath = servedPathOf(gameFilePath(item.target));
        report_.bytes += listed.size;
        listed_.push_back(std::move(listed));
    }
    report_.files = listed_.size();
}

// A refusal comes before the first write, never half-way through a release.
void TreePublish::checkWays() const {
    if (!writer_) return;
    for (std::string_view name : {kTreeLauncher, kTreeGameVersion, kTreeLauncherVersion, kTreeMaintenance})
        writer_->checkWay(std::string(name));
    // Chunk files have many names but lie in one folder; 'x' merely stands for a file in it.
    writer_->checkWay(std::string(kTreeChunks) + "/x");
    for (const auto& item : items_)
        if (item.fresh) writer_->checkWay(gameFilePath(item.target));
}

// Puts the staged files in place and records them in state_.held. A dry run reports and counts the
// same files but leaves before the commit.
void TreePublish::commitGameFiles() {
    for (auto& item : items_) {
        // Without archives a new content is written into the store alone.
        if (!options_.archives && item.need == Item::Need::Write) {
            ++report_.written;
            continue;
        }
        if (!item.fresh) {
            ++report_.unchanged;
            continue;
        }
        const bool archive = item.file->form == Form::Archived;
        const std::string verb = archive ? "pack " : "copy ";
        change(verb + item.file->relative + " -> " + gameFilePath(item.target) +
               (item.before ? " (changed)" : " (new)"));
        ++report_.written;
        if (options_.dryRun) continue;
        // Asked before the commit, while the staged file is still at its own path.
        const auto size = treeFileSize(item.staged.path());
        writer_->commit(item.staged, gameFilePath(item.target));
        struct stat info {};
        const bool placed = ::lstat(treePath(gameFilePath(item.target)).c_str(), &info) == 0;
        // The digest and the stamp taken in the tree let the next publish keep the file unread. If
        // lstat failed, the empty stamp makes it read the file once. The release is still 0 here;
        // removeOld sets it for the targets of this run.
        state_.held[item.target] = {archive,
                                    item.read.md5,
                                    size.value_or(0),
                                    0,
                                    now(),
                                    item.stagedSha256,
                                    placed ? stampOf(info) : FileStamp{}};
    }
    std::set<std::string> present;
    for (const auto& file : scan_.files) present.insert(file.relative);
    // Only reported here. What such a file had in the tree goes through removeOld in its time, and
    // saveState leaves its source out.
    for (const auto& [name, before] : state_.sources)
        if (!present.count(name)) change("drop " + name + " (no longer in the game folder)");
}

void TreePublish::publishLauncher() {
    if (options_.launcherFile.empty()) return;
    auto bytes = readTreeFile(options_.launcherFile);
    if (!bytes) throw PublishError("cannot read the launcher '" + options_.launcherFile + "'");
    SignedStatement statement;
    statement.role = StatementRole::Launcher;
    statement.version = options_.launcherVersion;
    statement.size = bytes->size();
    statement.sha256 = sha256Hex(*bytes);
    statement.issued = now();

    // A missing launcher is an empty optional and differs from the bytes, so the first one is
    // written as well.
    if (readTreeFile(treePath(kLauncherName)) != bytes) {
        change("write " + kLauncherName + " (" + std::to_string(bytes->size()) + " bytes)");
        if (writer_) writer_->writeFile(kLauncherName, *bytes);
    }
    auto old = readTreeFile(treePath(kLauncherStatementName));
    auto reading =
        old ? readSignedStatement(*old, launcherKey_->publicKeyBase64(), StatementRole::Launcher) : StatementReading{};
    const auto& was = reading.statement;
    // The issue time is left out of the comparison; it is now() in each run and would otherwise
    // cause a new signature each time.
    if (!was || was->version != statement.version || was->size != statement.size || was->sha256 != statement.sha256) {
        change("sign " + kLauncherStatementName + " (launcher " + statement.version + ")");
        if (writer_) writer_->writeFile(kLauncherStatementName, statementFile(statement, *launcherKey_));
    }
}

// Settles the text, release and statement of the list without writing anything. Steps that run
// before publishList depend on the result: retainChunks on release_, the chunk manifest on whether
// the list is signed again.
void TreePublish::planList() {
    listText_ = listText(listed_);
    const auto live = readTreeFile(treePath(kListName));
    listChanged_ = live != listText_;
    std::map<std::string, ListEntry> wasListed;
    if (live) forEachListEntry(*live, [&](ListEntry entry) { wasListed[entry.name] = entry; });
    for (const auto& file : listed_) {
        auto was = wasListed.find(file.name);
        // Counts new and altered entries; files that left the list are not among them.
        if (was == wasListed.end() || !(was->second == file.listEntry())) ++report_.filesChanged;
    }
    // The release counts changed lists and not runs: after release 7 a changed list is release 8,
    // while an unchanged one stays at 7. The rule that keeps files for two more releases is
    // measured in these steps.
    release_ = listChanged_ ? state_.release + 1 : state_.release;

    SignedStatement& statement = listStatement_;
    statement.role = StatementRole::FileList;
    statement.version = report_.gameVersion;
    statement.size = listText_.size();
    statement.sha256 = sha256Hex(listText_);
    auto old = readTreeFile(treePath(kListStatementName));
    auto reading =
        old ? readSignedStatement(*old, listKey_->publicKeyBase64(), StatementRole::FileList) : StatementReading{};
    const auto& was = reading.statement;
    report_.newGameVersion = !was || was->version != statement.version;
    const std::int64_t clock = now();
    statement.issued = issueTimeAfter(clock, {state_.issued}, was);
    const std::int64_t validFor = options_.expiresAfterSeconds;
    if (validFor > 0) statement.expires = statement.issued + validFor;
    // An unchanged list is signed again when half its time has passed.
    const bool renew = was && (validFor > 0 ? !was->expires || *was->expires - clock < validFor / 2 : !!was->expires);
    // A statement issued too far ahead of the clock is replaced as well, since launchers refuse
    // it.
    listResigned_ = listChanged_ || !was || was->version != statement.version || was->size != statement.size ||
                    was->sha256 != statement.sha256 || was->issued > clock + kClockTolerance || renew;
}

void TreePublish::putSigned(const std::string& name, const std::string& text, bool changed,
                            const std::string& described, const SignedStatement& statement, bool resign) {
    if (changed) {
        change("write " + name + " (" + described + ")");
        if (writer_) {
            // Without this a power cut could leave a signed file on disk that names contents which
            // never got there.
            writer_->syncAll();
            writer_->writeFile(name, text);
        }
    }
    // Separate from the text: a statement may need renewal for its expiry or version while the
    // file it covers stays the same.
    if (resign) {
        const std::string statementName = statementPathOf(name);
        change("sign " + statementName + " (game " + statement.version + ", issued " +
               formatIssueTime(statement.issued) + ")");
        if (writer_) writer_->writeFile(statementName, statementFile(statement, *listKey_));
    }
}

void TreePublish::publishList() {
    putSigned(kListName, listText_, listChanged_, std::to_string(listed_.size()) + " files", listStatement_,
              listResigned_);
    report_.listWritten = listChanged_;
    // The next publish issues nothing before this time, even if the statement in the tree is lost
    // by then.
    if (listResigned_) state_.issued = listStatement_.issued;
}

void TreePublish::putText(std::string_view path, const std::string& text) {
    const std::string name(path);
    auto old = readTreeFile(treePath(name));
    // A missing file does not equal even an empty text, so it is written; one with the right text
    // is left untouched.
    if (old == text) return;
    change("write " + name + ": " + (old ? "'" + *old + "' -> " : std::string()) + "'" + text + "'");
    if (writer_) writer_->writeFile(name, text);
}

// Runs after publishList, so a new game version is announced once its list is in place.
void TreePublish::publishVersions() {
    if (options_.gameVersion) putText(kTreeGameVersion, versionFileText(*options_.gameVersion));
    if (!options_.launcherFile.empty()) putText(kTreeLauncherVersion, versionFileText(options_.launcherVersion));
    // Without a new launcher, the report gives the version that the tree already announces.
    if (!options_.launcherFile.empty())
        report_.launcherVersion = options_.launcherVersion;
    else if (auto live = readTreeFile(treePath(std::string(kTreeLauncherVersion))))
        report_.launcherVersion = std::string(versionIn(*live));
    // With no choice given, the file is created as 'off' if it is missing; one that exists keeps
    // its setting.
    if (options_.maintenance)
        putText(kTreeMaintenance, maintenanceFileText(*options_.maintenance));
    else if (!readTreeFile(treePath(kTreeMaintenance)))
        putText(kTreeMaintenance, maintenanceFileText(false));
}

// Removes game files that no recent list names. It runs after the new list is written, so that the
// list in the tree does not point at a file just removed.
void TreePublish::removeOld() {
    const std::int64_t at = now();
    // What the live list named until this run, and what the new one names, is named now.
    for (auto& [target, held] : state_.held)
        if (held.release == state_.release) held.named = at;
    // Without archives the new list names nothing of game1/ for launchers to
    // fetch: what it holds goes in its time.
    for (const auto& item : items_) {
        if (!options_.archives) break;
        // In a dry run this may add an entry for a target that was never written; that does no
        // harm, as the state is not saved then.
        auto& held = state_.held[item.target];
        held.release = release_;
        held.named = at;
    }
    for (auto held = state_.held.begin(); held != state_.held.end();) {
        // Kept while the live list or one of the two before it names it, and
        // for the time given after a live list last named it: a launcher may
        // still be downloading what an older list told it to.
        const bool recent = held->second.release + 2 >= release_;
        const std::int64_t until = held->second.named + options_.keepForSeconds;
        if (recent || until > at) {
            // Files the new list names are not counted; kept means older ones still waiting for
            // their time.
            if (held->second.release != release_) {
                ++report_.kept;
                report_.keptUntil = std::max(report_.keptUntil, until);
            }
            ++held;
            continue;
        }
        change("remove " + gameFilePath(held->first) + " (no list has named it since " +
               formatIssueTime(held->second.named) + ")");
        ++report_.removed;
        if (writer_) writer_->remove(gameFilePath(held->first));
        // Erased after the report and the removal, which both still use the entry's name.
        held = state_.held.erase(held);
    }
}

// Comes last in run(). A run that stops earlier leaves the old state, and load() then makes up for
// it from the live list and manifest.
void TreePublish::saveState() {
    state_.release = release_;
    state_.sources.clear();
    // Built anew from the items, which drops the files that are no longer in the game folder.
    for (const auto& item : items_) state_.sources[item.file->relative] = {item.read.stamp, item.read.md5, item.target};
    if (!writer_) return;
    // A folder that cannot be made shows as a failed write just below, so its own error is not
    // looked at.
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(statePath_).parent_path(), ignored);
    // Mode 0600 lets the owner alone read and write it: the state decides which files are kept and
    // signed without being read again.
    if (!writeFileAtomically(statePath_, publishStateText(state_), 0600))
        throw PublishError("cannot write the state '" + statePath_ + "'; the next publish reads every file again");
}

// Carries out one publish and can serve for one only, as the report is moved out at the end.
// Contents are committed before the manifest and the list that name them, and old files are
// removed after both.
PublishReport TreePublish::run() {
    load();
    // The version goes into the signed statements, so it must be known before planList. Without
    // the option, the tree's current version is used again.
    if (options_.gameVersion) {
        report_.gameVersion = *options_.gameVersion;
    } else if (auto file = readTreeFile(treePath(kTreeGameVersion))) {
        report_.gameVersion = versionIn(*file);
    } else {
        throw PublishError("the tree has no game version yet: give one with --game-version");
    }
    plan();
    checkStore();
    // Must come before digestChanged, whose cutters already ask which chunks the store holds.
    if (std::any_of(items_.begin(), items_.end(), [](const Item& item) { return item.storeWork; })) knowStoredChunks();
    digestChanged();
    planStore();
    planChunks();
    packChanged();
    assembleStore();
    // Follows packChanged, which yields the MD5 of new files; checkWays then checks the chosen
    // targets before anything is committed.
    name();
    checkWays();
    planList();
    planReleaseIndex();
    commitGameFiles();
    commitChunks();
    commitStore();
    retainChunks();
    publishReleaseIndex();
    publishLauncher();
    // Needs releaseIndex_ from publishReleaseIndex and the versions retainChunks left. The list
    // follows it.
    publishChunkManifest();
    publishList();
    publishVersions();
    removeOld();
    removeOldChunks();
    removeOldStore();
    saveState();
    return std::move(report_);
}

// Each tree gets a state folder of its own, named by the first 16 hex digits of the SHA-256 of its
// absolute path. 'tree' and './tree' give the same folder, as the path is normalized first; links
// are not resolved. An empty XDG_DATA_HOME counts as unset.
std::string defaultStateFile(const std::string& tree) {
    const char* data = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    const std::string base = data && *data ? std::string(data) : std::string(home ? home : ".") + "/.local/share";
    const std::string absolute = std::filesystem::absolute(tree).lexically_normal().string();
    return base + "/halvory-publish/" + sha256Hex(absolute).substr(0, 16) + "/state";
}

// options is held by reference and progress by pointer, so both have to last until this returns.
// progress may be null.
PublishReport publishTree(const TreeOptions& options, PublishProgress* progress) {
    return TreePublish(options, progress).run();
}

}  // namespace publisher
