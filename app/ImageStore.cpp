/*
 * Keeps the image that is served as one immutable snapshot and moves it along with the selection
 * in the file list. PrepareImageStore must run first: it sets up the folder, fills the list and
 * loads a first entry, and SelectImage repeats the loading for later choices. Both end in Publish,
 * which swaps a shared pointer under a lock that CurrentImage also takes, so readers see either
 * the old bytes with their type or the new ones. FServingBuiltIn marks the state in which no file
 * stands behind the snapshot.
 */
#include "app/ImageStore.h"

#include <sys/stat.h>

#include <algorithm>

#include "platform/rtl/Exception.h"
#include "platform/rtl/FileStream.h"
#include "platform/ui/FileListBox.h"
#include "platform/ui/Label.h"

namespace blinket {

TImageStore::TImageStore(std::string appFolder, TFileListBox& list, TLabel& sizeDisplay, TBytes icon)
    : FAppFolder(std::move(appFolder)),
      FList(list),
      FSizeDisplay(sizeDisplay),
      FIcon(std::move(icon)),
      FSnapshot(std::make_shared<const TImageSnapshot>()) {}

const TBytes& TImageStore::BlankGif() {
    static const TBytes gif = {
        0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00,
        0x00, 0xFF, 0xFF, 0xFF, 0x21, 0xF9, 0x04, 0x01, 0x00, 0x00, 0x00, 0x00, 0x2C, 0x00, 0x00,
        0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3B,
    };
    return gif;
}

// The tests run in a fixed order and each match overwrites the one before, so position in the path
// does not matter: "cat.gif.jpg" becomes image/jpeg first and ends as image/gif.
std::string TImageStore::ContentTypeFor(const std::string& path, const std::string& current) {
    std::string type = current;
    if (path.find(".jpg") != std::string::npos) type = "image/jpeg";
    if (path.find(".png") != std::string::npos) type = "image/png";
    if (path.find(".gif") != std::string::npos) type = "image/gif";
    return type;
}

TBytes TImageStore::ReadWholeFile(const std::string& fileName) {
    TFileStream file(fileName, TFileMode::OpenRead);
    TBytes bytes(static_cast<std::size_t>(file.Size()));
    if (!bytes.empty()) file.ReadBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    return bytes;
}

void TImageStore::WriteWholeFile(const std::string& fileName, const TBytes& bytes) {
    TFileStream file(fileName, TFileMode::Create);
    file.WriteBytes(bytes);
}

void TImageStore::Publish(TImageSnapshot snapshot) {
    // Built before the lock is taken, so readers wait only for the pointer swap. A reader still
    // holding the old snapshot keeps it alive through its own shared pointer.
    auto next = std::make_shared<const TImageSnapshot>(std::move(snapshot));
    std::lock_guard<std::mutex> guard(FSnapshotLock);
    FSnapshot = std::move(next);
}

void TImageStore::LoadSelected() {
    // Read completely first: a failed read leaves the served image as it was.
    TBytes bytes = ReadWholeFile(FImageFileName);
    // The current type is passed along, so a file whose path holds none of the known endings keeps
    // the type of the image served before it.
    Publish(TImageSnapshot{std::move(bytes), ContentTypeFor(FImageFileName, ImageContentType())});
}

void TImageStore::PrepareImageStore(const std::string& preferred) {
    FImageFolder = FAppFolder + "images";
    FServingBuiltIn = false;
    struct stat info {};
    if (::stat(FImageFolder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        // Also fails when something other than a folder already has this name.
        if (::mkdir(FImageFolder.c_str(), 0777) != 0) throw Exception("Blinket can not continue");
        WriteWholeFile(FImageFolder + "/Blinket.ico", FIcon);
    }
    FList.Clear();
    FList.SetDirectory(FImageFolder);
    if (FList.Count() == 0) {
        // Nothing to serve: a transparent pixel is the sensible placeholder.
        try {
            WriteWholeFile(FImageFolder + "/blank.gif", BlankGif());
        } catch (const Exception&) {
            // A folder that cannot be written still lets the program serve, from memory.
        }
        FList.Update();
        if (FList.Count() == 0) {
            FList.AddItem(BuiltInItem);
            FList.SetItemIndex(0);
            // No file stands behind the built-in entry; the flag set next keeps SelectImage and
            // ShowImageSize from using the empty name.
            FImageFileName.clear();
            FServingBuiltIn = true;
            Publish(TImageSnapshot{BlankGif(), "image/gif"});
            return;
        }
    }
    const std::vector<std::string>& items = FList.Items();
    const auto found = std::find(items.begin(), items.end(), preferred);
    // An unknown or empty preference falls back to entry 0. With a.gif and b.png listed,
    // preferring b.png gives index 1.
    FList.SetItemIndex(preferred.empty() || found == items.end() ? 0 : static_cast<int>(found - items.begin()));
    FImageFileName = FList.FileName();
    LoadSelected();
}

void TImageStore::SelectImage() {
    // The built-in entry is the only one then, and already served.
    if (FServingBuiltIn) return;
    FImageFileName = FList.FileName();
    // Both steps read FImageFileName, so it is set first. If the file cannot be opened here, the
    // exception leaves the served snapshot alone.
    ShowImageSize();
    LoadSelected();
}

std::string TImageStore::SelectedImageName() const {
    if (FServingBuiltIn || FList.ItemIndex() < 0) return {};
    return FList.Items()[static_cast<std::size_t>(FList.ItemIndex())];
}

void TImageStore::ShowImageSize() {
    std::int64_t size;
    if (FServingBuiltIn) {
        size = static_cast<std::int64_t>(BlankGif().size());
    } else {
        // Read-only: a read-only image must not end the program.
        TFileStream file(FImageFileName, TFileMode::OpenRead);
        size = file.Size();
    }
    FSizeDisplay.SetCaption(std::to_string(size) + " bytes");
}

std::shared_ptr<const TImageSnapshot> TImageStore::CurrentImage() const {
    std::lock_guard<std::mutex> guard(FSnapshotLock);
    return FSnapshot;
}

TImageSnapshot TImageStore::TakeImageSnapshot() const { return *CurrentImage(); }

}  // namespace blinket
