// TImageStore: the placeholder image served to every request. It keeps the
// images folder, the image list (the window's file list box), the selected
// file, and its bytes with their content type, published together as one
// immutable snapshot that is swapped in a single step. Folder, list and
// selection are UI-thread work; TakeImageSnapshot is for any number of worker
// threads at once.
#pragma once

#include <memory>
#include <string>

#include "platform/rtl/CriticalSection.h"
#include "platform/rtl/Stream.h"

namespace blinket {

class TFileListBox;
class TLabel;

// The bytes of one selected file and the content type decided for it. Value type.
struct TImageSnapshot {
    TBytes Bytes;
    std::string ContentType;
};

class TImageStore {
public:
    // appFolder ends with "/"; list and sizeDisplay belong to the window;
    // icon is written as images/Blinket.ico when the folder is created.
    TImageStore(std::string appFolder, TFileListBox& list, TLabel& sizeDisplay, TBytes icon);
    TImageStore(const TImageStore&) = delete;
    TImageStore& operator=(const TImageStore&) = delete;

    // UI thread: creates the folder when missing (the user's alone, with the
    // icon), lists the images in it that belong to the user or root (a link
    // and its target both), writes images/blank.gif as a new file when
    // nothing matches, selects and loads the entry named preferred when
    // listed, else the first. When nothing matches and the folder cannot be
    // written, the built-in GIF is served from memory and the list holds only
    // BuiltInItem. "Blinket can not continue" when the folder cannot be
    // created; EInOutError when the file cannot be read or, swapped since the
    // list was read, belongs to another user.
    void PrepareImageStore(const std::string& preferred = std::string());
    // UI thread: makes the list's selected entry the served image.
    void SelectImage();
    // UI thread: the selected entry's file name; empty when the built-in
    // image is served or nothing is selected.
    std::string SelectedImageName() const;
    // UI thread: whether the built-in GIF is served from memory.
    bool ServingBuiltIn() const { return FServingBuiltIn; }
    // UI thread: shows the selected file's length in the size display.
    // EInOutError when the file cannot be opened.
    void ShowImageSize();

    // Any thread, takes the snapshot lock briefly: the current image, or an
    // empty one before the first load. The bytes are the caller's own copy.
    TImageSnapshot TakeImageSnapshot() const;
    // Any thread: the shared current snapshot, without copying the bytes.
    std::shared_ptr<const TImageSnapshot> CurrentImage() const;

    // UI thread.
    const std::string& ImageFolder() const { return FImageFolder; }
    const std::string& ImageFileName() const { return FImageFileName; }
    std::string ImageContentType() const { return CurrentImage()->ContentType; }

    // The content type the rules give for path: the last of ".jpg", ".png",
    // ".gif" found anywhere in it (case-sensitive), or current when none is.
    static std::string ContentTypeFor(const std::string& path, const std::string& current);
    // The built-in transparent 1x1 GIF (43 bytes).
    static const TBytes& BlankGif();
    // The list's entry while the built-in GIF is served from memory.
    static constexpr const char* BuiltInItem = "(built-in blank GIF)";

private:
    void LoadSelected();
    void Publish(TImageSnapshot snapshot);
    static TBytes ReadWholeFile(const std::string& fileName);

    std::string FAppFolder;
    std::string FImageFolder;
    std::string FImageFileName;
    bool FServingBuiltIn = false;
    TFileListBox& FList;
    TLabel& FSizeDisplay;
    TBytes FIcon;

    mutable TCriticalSection FSnapshotLock;
    std::shared_ptr<const TImageSnapshot> FSnapshot BK_GUARDED_BY(FSnapshotLock);
};

}  // namespace blinket
