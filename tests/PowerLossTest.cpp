// A power cut at any moment of a commit: the tool's file operations are recorded by the shim and
// replayed on a model of the folder, and every state that a file system may persist at each point
// must leave the whole previous or the whole new package at the package's name.
// Two models of what survives:
// - POSIX: data not synced may be absent, partly or wholly present; a change of the folder (a new
//   name, a rename, a link, a removal) not followed by a sync of the folder may be present or not,
//   each independently of the others;
// - ext4 with data=ordered: changes of folders reach the journal in their order, and a file's
//   sync commits all of them so far; data not synced may be absent, except that a rename over an
//   existing file first writes the renamed file's data out.
// A commit with syncing holds in both; one without (--no-sync) may lose the new package, but in
// the ext4 model never the previous one as well.
#include <opc/platform/Exception.h>

#include "ArchiveBuilder.h"
#include "PackageHelpers.h"
#include "TempDir.h"
#include "ToolProcess.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>

using namespace opc;

namespace {

using Parts = std::map<std::u16string, std::string>;

// One change of a file's bytes: a write at an offset, or a new length.
struct DataChange {
    std::uint64_t offset = 0;
    std::string bytes;
    bool resize = false;

    void applyTo(std::string& data) const {
        if (resize) {
            data.resize(offset);
            return;
        }
        if (data.size() < offset + bytes.size())
            data.resize(offset + bytes.size());
        data.replace(offset, bytes.size(), bytes);
    }
};

struct Inode {
    std::string durable;
    std::vector<DataChange> pending;
    // Under ext4, data that a rename over an existing file wrote out: the pending changes up to
    // this count are durable once the rename is.
    std::map<std::size_t, std::size_t> flushedByRename; // folder change index -> pending count

    std::string withFirst(std::size_t count) const {
        std::string data = durable;
        for (std::size_t i = 0; i < count && i < pending.size(); ++i)
            pending[i].applyTo(data);
        return data;
    }
    void sync() {
        durable = withFirst(pending.size());
        pending.clear();
        flushedByRename.clear();
    }
};

using Folder = std::map<std::string, int>; // name -> inode

struct FolderChange {
    enum Kind { Add, Rename, Link, Remove, Exchange } kind;
    std::string from;
    std::string to;
    int inode = -1;

    bool replacesExisting = false;

    void applyTo(Folder& folder) const {
        switch (kind) {
        case Add:
            folder[to] = inode;
            break;
        case Rename:
        case Link:
            if (folder.count(from) == 0)
                return;
            folder[to] = folder.at(from);
            if (kind == Rename)
                folder.erase(from);
            break;
        case Remove:
            folder.erase(from);
            break;
        case Exchange:
            if (folder.count(from) != 0 && folder.count(to) != 0)
                std::swap(folder.at(from), folder.at(to));
            break;
        }
    }
};

enum class Model { Posix, Ext4Ordered };

// The folder as the recorded operations left it, durable and pending.
class FolderModel {
public:
    FolderModel(std::string root, std::map<std::string, std::string> const& files) : root(std::move(root)) {
        for (auto const& [name, bytes] : files) {
            inodes.push_back(Inode{bytes, {}, {}});
            durableFolder[name] = static_cast<int>(inodes.size() - 1);
        }
        current = durableFolder;
    }

    void apply(std::vector<std::string> const& fields, Model model) {
        std::string const& operation = fields.at(0);
        if (operation == "open") {
            std::string const name = nameOf(fields.at(4));
            if (fields.at(4) == root) {
                descriptors[std::stoi(fields.at(1))] = -2; // the folder itself
                return;
            }
            if (fields.at(2) == "1" || current.count(name) == 0) {
                inodes.push_back(Inode{});
                change({FolderChange::Add, "", name, static_cast<int>(inodes.size() - 1)});
            }
            int const inode = current.at(name);
            descriptors[std::stoi(fields.at(1))] = inode;
            if (fields.at(3) == "1")
                inodes[static_cast<std::size_t>(inode)].pending.push_back({0, "", true});
        } else if (operation == "write" || operation == "truncate") {
            DataChange data;
            data.offset = std::stoull(fields.at(2));
            if (operation == "truncate")
                data.resize = true;
            else
                data.bytes = fromHex(fields.at(3));
            inodes[static_cast<std::size_t>(descriptors.at(std::stoi(fields.at(1))))].pending.push_back(data);
        } else if (operation == "fsync") {
            int const target = descriptors.at(std::stoi(fields.at(1)));
            if (target == -2) {
                syncFolder();
                return;
            }
            inodes[static_cast<std::size_t>(target)].sync();
            // ext4 commits its whole journal with a file's sync: every change of the folder so far.
            if (model == Model::Ext4Ordered)
                syncFolder();
        } else if (operation == "rename" || operation == "link") {
            FolderChange folderChange{operation == "rename" ? FolderChange::Rename : FolderChange::Link,
                                      nameOf(fields.at(1)), nameOf(fields.at(2))};
            folderChange.replacesExisting = current.count(folderChange.to) != 0;
            if (operation == "rename" && folderChange.replacesExisting && current.count(folderChange.from) != 0) {
                Inode& renamed = inodes[static_cast<std::size_t>(current.at(folderChange.from))];
                renamed.flushedByRename[pendingFolder.size()] = renamed.pending.size();
            }
            change(folderChange);
        } else if (operation == "exchange") {
            // Both names change at once; unlike a rename over a file, ext4 writes no data out for it.
            change({FolderChange::Exchange, nameOf(fields.at(1)), nameOf(fields.at(2))});
        } else if (operation == "unlink") {
            change({FolderChange::Remove, nameOf(fields.at(1)), ""});
        } else if (operation == "close") {
            descriptors.erase(std::stoi(fields.at(1)));
        }
    }

    // Every state the model allows a power cut to leave now: the bytes at each of the names asked
    // for (absent: nullopt), one map per state.
    std::vector<std::map<std::string, std::optional<std::string>>> crashStates(Model model,
                                                                              std::vector<std::string> const& names) const {
        std::vector<std::vector<bool>> folderChoices;
        std::size_t const count = pendingFolder.size();
        if (model == Model::Posix) {
            for (std::size_t mask = 0; mask < (std::size_t(1) << count); ++mask) {
                std::vector<bool> chosen(count);
                for (std::size_t i = 0; i < count; ++i)
                    chosen[i] = (mask >> i) & 1;
                folderChoices.push_back(chosen);
            }
        } else {
            for (std::size_t prefix = 0; prefix <= count; ++prefix) {
                std::vector<bool> chosen(count, false);
                for (std::size_t i = 0; i < prefix; ++i)
                    chosen[i] = true;
                folderChoices.push_back(chosen);
            }
        }
        std::vector<std::map<std::string, std::optional<std::string>>> states;
        for (std::vector<bool> const& chosen : folderChoices) {
            Folder folder = durableFolder;
            for (std::size_t i = 0; i < count; ++i)
                if (chosen[i])
                    pendingFolder[i].applyTo(folder);
            // The bytes each name may hold: each file's durable bytes, all or half of its pending
            // changes (POSIX), or what a persisted rename over another file wrote out (ext4).
            std::vector<std::pair<std::string, std::vector<std::string>>> options;
            for (std::string const& name : names) {
                std::vector<std::string> possible;
                if (folder.count(name) != 0) {
                    Inode const& inode = inodes[static_cast<std::size_t>(folder.at(name))];
                    std::size_t guaranteed = 0;
                    if (model == Model::Ext4Ordered)
                        for (auto const& [index, pendingCount] : inode.flushedByRename)
                            if (index < count && chosen[index])
                                guaranteed = std::max(guaranteed, pendingCount);
                    for (std::size_t applied : {guaranteed, (guaranteed + inode.pending.size()) / 2, inode.pending.size()})
                        possible.push_back(inode.withFirst(applied));
                }
                options.emplace_back(name, possible);
            }
            // Every combination of the names' options.
            std::vector<std::map<std::string, std::optional<std::string>>> combined{{}};
            for (auto const& [name, possible] : options) {
                std::vector<std::map<std::string, std::optional<std::string>>> next;
                for (auto const& partial : combined) {
                    if (possible.empty()) {
                        next.push_back(partial);
                        next.back()[name] = std::nullopt;
                    }
                    for (std::string const& bytes : possible) {
                        next.push_back(partial);
                        next.back()[name] = bytes;
                    }
                }
                combined = next;
            }
            states.insert(states.end(), combined.begin(), combined.end());
        }
        return states;
    }

private:
    std::string nameOf(std::string const& path) const {
        return path.substr(path.find_last_of('/') + 1);
    }
    static std::string fromHex(std::string const& hex) {
        std::string bytes(hex.size() / 2, '\0');
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<char>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
        return bytes;
    }
    void change(FolderChange const& folderChange) {
        folderChange.applyTo(current);
        pendingFolder.push_back(folderChange);
    }
    void syncFolder() {
        for (FolderChange const& folderChange : pendingFolder)
            folderChange.applyTo(durableFolder);
        pendingFolder.clear();
        for (Inode& inode : inodes)
            inode.flushedByRename.clear();
    }

    std::string root;
    std::vector<Inode> inodes;
    Folder durableFolder;
    Folder current;
    std::vector<FolderChange> pendingFolder;
    std::map<int, int> descriptors; // descriptor -> inode, -2 for the folder
};

std::vector<std::vector<std::string>> readTrace(std::string const& path) {
    std::vector<std::vector<std::string>> operations;
    std::istringstream in(test::readFile(path));
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> fields;
        std::size_t start = 0;
        for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
            fields.push_back(line.substr(start, tab - start));
        fields.push_back(line.substr(start));
        operations.push_back(fields);
    }
    return operations;
}


struct Scenario {
    char const* label;
    std::vector<std::string> options;
    std::vector<Model> models;
    bool secondName = false;
    bool creating = false; // no package before: a new one is created
};

} // namespace

TEST(PowerLoss, EveryStateAPowerCutMayLeaveHoldsAWholePackage) {
    test::TempDir inputs;
    std::string const input = inputs.path("new.xml");
    test::writeFile(input, "new");
    std::string const previous =
        test::buildPackage({{"doc.xml", "previous"}, {"big.bin", std::string(300000, 'b')}});
    Parts const previousParts = test::readPackageBytes(previous);
    Parts newParts = previousParts;
    newParts[u"/doc.xml"] = "new";
    std::vector<Scenario> const scenarios{
        {"put", {}, {Model::Posix, Model::Ext4Ordered}},
        {"put --keep-backup", {"--keep-backup"}, {Model::Posix, Model::Ext4Ordered}},
        {"put --no-sync", {"--no-sync"}, {Model::Ext4Ordered}},
        {"put --no-sync --keep-backup", {"--no-sync", "--keep-backup"}, {Model::Ext4Ordered}},
        {"put of a package with a second name", {}, {Model::Posix, Model::Ext4Ordered}, true},
        {"put creating a package", {}, {Model::Posix, Model::Ext4Ordered}, false, true},
    };
    for (Scenario const& scenario : scenarios) {
        test::TempDir dir;
        std::string const package = dir.path("p.docx");
        std::map<std::string, std::string> files;
        if (!scenario.creating) {
            test::writeFile(package, previous);
            files["p.docx"] = previous;
        }
        if (scenario.secondName) {
            std::filesystem::create_hard_link(package, dir.path("second-name.docx"));
            files["second-name.docx"] = previous;
        }
        std::vector<std::string> arguments{"put", package, "/doc.xml", input};
        arguments.insert(arguments.end(), scenario.options.begin(), scenario.options.end());
        std::string const trace = inputs.path("trace");
        ASSERT_EQ(test::runTool(arguments, test::withShim(dir.root().string(), {{"OPCZIP_SHIM_TRACE", trace}})), 0);
        std::vector<std::vector<std::string>> const operations = readTrace(trace);
        ASSERT_GT(operations.size(), 5u) << scenario.label;
        Parts const created = scenario.creating ? test::readPackageFile(package) : Parts();
        for (Model model : scenario.models) {
            char const* const modelName = model == Model::Posix ? "POSIX" : "ext4";
            FolderModel folder(dir.root().string(), files);
            std::size_t states = 0;
            for (std::size_t at = 0; at <= operations.size(); ++at) {
                if (at > 0)
                    folder.apply(operations[at - 1], model);
                for (auto const& state : folder.crashStates(model, {"p.docx", "p.docx.bak"})) {
                    ++states;
                    std::optional<std::string> const atName = state.at("p.docx");
                    std::optional<Parts> const parts = atName ? test::readPackageBytesIfWhole(*atName) : std::nullopt;
                    // Where there was none, no package at the name is the previous state.
                    bool const whole = scenario.creating ? !atName || parts == created
                                                         : parts == previousParts || parts == newParts;
                    // A file rewritten in place has its synced copy beside it meanwhile.
                    bool const backedUp = scenario.secondName && state.at("p.docx.bak") &&
                                          test::readPackageBytesIfWhole(*state.at("p.docx.bak")) == previousParts;
                    EXPECT_TRUE(whole || backedUp)
                        << scenario.label << ", " << modelName << " model, power cut after operation " << at << " of "
                        << operations.size() << ": " << (atName ? "a damaged package" : "no package") << " at the name";
                }
            }
            EXPECT_GT(states, operations.size()) << scenario.label << ", " << modelName;
        }
    }
}
