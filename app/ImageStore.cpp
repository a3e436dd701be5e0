#include "app/ImageStore.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/rtl/Exception.h"
#include "platform/rtl/FileStream.h"
#include "platform/rtl/ScopeEnd.h"
#include "platform/ui/FileListBox.h"
#include "platform/ui/Label.h"

namespace blinket {

namespace {

// Whoever can plant a file or a link in the images folder (one that an older
// version made writable by all, or one set so by hand) must not get another
// user's file served to every client: an image counts only when it, and
// every link on the way to it, belongs to this user or to root.
bool OwnedHere(const struct stat& info) { return info.st_uid == ::geteuid() || info.st_uid == 0; }

// The image at path opened for reading when that rule lets it be served,
// checked on what is opened: a file swapped in after the list was read is
// refused too. Each link is read from the handle that was checked. EInOutError
// or EOSError naming path otherwise.
int OpenOwnImage(const std::string& path) {
    const auto foreign = [&path] { return EInOutError(path + " belongs to another user; it is not served"); };
    std::string at = path;
    for (int links = 0;; ++links) {
        const int entry = ::open(at.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        if (entry < 0) RaiseLastOSError(path);
        const TScopeEnd closeEntry([entry] { ::close(entry); });
        struct stat info {};
        if (::fstat(entry, &info) != 0) RaiseLastOSError(path);
        if (!OwnedHere(info)) throw foreign();
        if (!S_ISLNK(info.st_mode)) break;
        // As many as the kernel follows.
        if (links == 40) throw EOSError(ELOOP, path);
        char target[PATH_MAX];
        const ssize_t length = ::readlinkat(entry, "", target, sizeof target);
        if (length < 0) RaiseLastOSError(path);
        if (static_cast<std::size_t>(length) == sizeof target) throw EOSError(ENAMETOOLONG, path);
        const std::string next(target, static_cast<std::size_t>(length));
        at = next.front() == '/' ? next : at.substr(0, at.rfind('/') + 1) + next;
    }
    const int fd = OpenRegularFile(at, O_NOFOLLOW);
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !OwnedHere(info)) {
        ::close(fd);
        throw foreign();
    }
    return fd;
}

bool IsOwnImage(const std::string& path) {
    try {
        ::close(OpenOwnImage(path));
        return true;
    } catch (const Exception&) {
        // Not listed: whatever keeps it from being served would end the program once selected.
        return false;
    }
}

// A file that must not exist yet: nothing planted under its name (a link
// above all) is written through. mode less the umask.
void CreateNewFile(const std::string& fileName, const TBytes& bytes) {
    const int fd = ::open(fileName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) RaiseLastOSError(fileName);
    const TScopeEnd closeFile([fd] { ::close(fd); });
    if (!WriteAll(fd, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())))
        RaiseLastOSError(fileName);
}

}  // namespace

TImageStore::TImageStore(std::string appFolder, TFileListBox& list, TLabel& sizeDisplay, TBytes icon)
    : FAppFolder(std::move(appFolder)),
      FList(list),
      FSizeDisplay(sizeDisplay),
      FIcon(std::move(icon)),
      FSnapshot(std::make_shared<const TImageSnapshot>()) {
    FList.Accept = IsOwnImage;
}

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
    const int fd = OpenOwnImage(fileName);
    const TScopeEnd closeFile([fd] { ::close(fd); });
    TBytes bytes;
    std::uint8_t buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) RaiseLastOSError(fileName);
        if (n == 0) return bytes;
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
}

void TImageStore::Publish(TImageSnapshot snapshot) {
    auto next = std::make_shared<const TImageSnapshot>(std::move(snapshot));
    TCriticalSection::TLock guard(FSnapshotLock);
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
        // The user's alone, whatever the umask: others could plant images in it.
        if (::mkdir(FImageFolder.c_str(), 0700) != 0) throw Exception("Blinket can not continue");
        CreateNewFile(FImageFolder + "/Blinket.ico", FIcon);
    }
    FList.Clear();
    FList.SetDirectory(FImageFolder);
    if (FList.Count() == 0) {
        // Nothing to serve: a transparent pixel is the sensible placeholder.
        try {
            CreateNewFile(FImageFolder + "/blank.gif", BlankGif());
        } catch (const Exception&) {
            // A folder that cannot be written, or a name taken by something
            // not listed (a planted link), still lets the program serve, from memory.
        }
        FList.Update();
        if (FList.Count() == 0) {
            FList.AddItem(BuiltInItem);
            FList.SetItemIndex(0);
            FImageFileName.clear();
            FServingBuiltIn = true;
            Publish(TImageSnapshot{BlankGif(), "image/gif"});
            return;
        }
    }
    const std::vector<std::string>& items = FList.Items();
    const auto found = std::find(items.begin(), items.end(), preferred);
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
        // Read-only: a read-only image must not end the program. The file
        // measured is the one that would be served.
        const int fd = OpenOwnImage(FImageFileName);
        const TScopeEnd closeFile([fd] { ::close(fd); });
        struct stat info {};
        if (::fstat(fd, &info) != 0) RaiseLastOSError(FImageFileName);
        size = info.st_size;
    }
    FSizeDisplay.SetCaption(std::to_string(size) + " bytes");
}

std::shared_ptr<const TImageSnapshot> TImageStore::CurrentImage() const {
    TCriticalSection::TLock guard(FSnapshotLock);
    return FSnapshot;
}

TImageSnapshot TImageStore::TakeImageSnapshot() const { return *CurrentImage(); }

}  // namespace blinket
