/*
 * Keeps extensions and their types in two parallel vectors, where one index names both halves of
 * an entry, and finds entries by a linear search. BuildCache fills them from the built-in pairs
 * and then from the OS file; AddMimeType adds or changes single entries, and both go through
 * AddUnlocked, which normalises the key. Lookups take the lock shared, changes take it
 * exclusively. The private helpers take no lock and rely on their caller holding it, because
 * std::shared_mutex must not be locked again by the thread that already owns it.
 */
#include "Lib/Protocols/BkMIMETable.h"

#include <fstream>
#include <mutex>
#include <sstream>

#include "Lib/System/BkGlobal.h"

namespace blinket {

namespace {

// The extension of the last path segment, lower-cased, with its "."; empty when none.
std::string ExtensionOf(std::string_view fileName) {
    // Both separators count, so a Windows-style path also ends its folders here. The two positions
    // decide whether the last dot belongs to the file name: "a.tar.gz" gives ".gz", while
    // "conf.d/readme" has its dot before the slash and gives empty text.
    const std::size_t slash = fileName.find_last_of("/\\");
    const std::size_t dot = fileName.rfind('.');
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
    return LowerCase(fileName.substr(dot));
}

}  // namespace

// The list is built on the first call and then shared, so the returned reference stays usable
// after the call. Order matters where an extension repeats: BuildCache adds these pairs without
// replace, so ".xbm" keeps "image/xbm" and the later "image/x-xbitmap" is ignored.
const std::vector<const char*>& TBkMIMETable::BuiltInPairs() {
    static const std::vector<const char*> pairs = {
        ".aiff=audio/x-aiff",
        ".au=audio/basic",
        ".mid=audio/mid",
        ".mp3=audio/mpeg",
        ".m3u=audio/x-mpegurl",
        ".qcp=audio/vnd.qcelp",
        ".ra=audio/x-realaudio",
        ".wav=audio/x-wav",
        ".gsm=audio/x-gsm",
        ".wax=audio/x-ms-wax",
        ".wma=audio/x-ms-wma",
        ".ram=audio/x-pn-realaudio",
        ".mjf=audio/x-vnd.AudioExplosion.MjuiceMediaFile",
        ".bmp=image/bmp",
        ".gif=image/gif",
        ".jpg=image/jpeg",
        ".jpeg=image/jpeg",
        ".jpe=image/jpeg",
        ".pict=image/x-pict",
        ".png=image/x-png",
        ".svg=image/svg-xml",
        ".tif=image/x-tiff",
        ".rf=image/vnd.rn-realflash",
        ".rp=image/vnd.rn-realpix",
        ".ico=image/x-icon",
        ".art=image/x-jg",
        ".pntg=image/x-macpaint",
        ".qtif=image/x-quicktime",
        ".sgi=image/x-sgi",
        ".targa=image/x-targa",
        ".xbm=image/xbm",
        ".psd=image/x-psd",
        ".pnm=image/x-portable-anymap",
        ".pbm=image/x-portable-bitmap",
        ".pgm=image/x-portable-graymap",
        ".ppm=image/x-portable-pixmap",
        ".rgb=image/x-rgb",
        ".xbm=image/x-xbitmap",
        ".xpm=image/x-xpixmap",
        ".xwd=image/x-xwindowdump",
        ".323=text/h323",
        ".xml=text/xml",
        ".uls=text/iuls",
        ".txt=text/plain",
        ".rtx=text/richtext",
        ".wsc=text/scriptlet",
        ".rt=text/vnd.rn-realtext",
        ".htt=text/webviewhtml",
        ".htc=text/x-component",
        ".vcf=text/x-vcard",
        ".avi=video/x-msvideo",
        ".flc=video/flc",
        ".mpeg=video/x-mpeg2a",
        ".mov=video/quicktime",
        ".rv=video/vnd.rn-realvideo",
        ".ivf=video/x-ivf",
        ".wm=video/x-ms-wm",
        ".wmp=video/x-ms-wmp",
        ".wmv=video/x-ms-wmv",
        ".wmx=video/x-ms-wmx",
        ".wvx=video/x-ms-wvx",
        ".rms=video/vnd.rn-realvideo-secure",
        ".asx=video/x-ms-asf-plugin",
        ".movie=video/x-sgi-movie",
        ".wmd=application/x-ms-wmd",
        ".wms=application/x-ms-wms",
        ".wmz=application/x-ms-wmz",
        ".p12=application/x-pkcs12",
        ".p7b=application/x-pkcs7-certificates",
        ".p7r=application/x-pkcs7-certreqresp",
        ".qtl=application/x-quicktimeplayer",
        ".rtsp=application/x-rtsp",
        ".swf=application/x-shockwave-flash",
        ".sit=application/x-stuffit",
        ".tar=application/x-tar",
        ".man=application/x-troff-man",
        ".urls=application/x-url-list",
        ".zip=application/x-zip-compressed",
        ".cdf=application/x-cdf",
        ".fml=application/x-file-mirror-list",
        ".fif=application/fractals",
        ".spl=application/futuresplash",
        ".hta=application/hta",
        ".hqx=application/mac-binhex40",
        ".doc=application/msword",
        ".pdf=application/pdf",
        ".p10=application/pkcs10",
        ".p7m=application/pkcs7-mime",
        ".p7s=application/pkcs7-signature",
        ".cer=application/x-x509-ca-cert",
        ".crl=application/pkix-crl",
        ".ps=application/postscript",
        ".sdp=application/x-sdp",
        ".setpay=application/set-payment-initiation",
        ".setreg=application/set-registration-initiation",
        ".smil=application/smil",
        ".ssm=application/streamingmedia",
        ".xfdf=application/vnd.adobe.xfdf",
        ".fdf=application/vnd.fdf",
        ".xls=application/x-msexcel",
        ".sst=application/vnd.ms-pki.certstore",
        ".pko=application/vnd.ms-pki.pko",
        ".cat=application/vnd.ms-pki.seccat",
        ".stl=application/vnd.ms-pki.stl",
        ".rmf=application/vnd.rmf",
        ".rm=application/vnd.rn-realmedia",
        ".rnx=application/vnd.rn-realplayer",
        ".rjs=application/vnd.rn-realsystem-rjs",
        ".rmx=application/vnd.rn-realsystem-rmx",
        ".rmp=application/vnd.rn-rn_music_package",
        ".rsml=application/vnd.rn-rsml",
        ".vsl=application/x-cnet-vsl",
        ".z=application/x-compress",
        ".tgz=application/x-compressed",
        ".dir=application/x-director",
        ".gz=application/x-gzip",
        ".uin=application/x-icq",
        ".hpf=application/x-icq-hpf",
        ".pnq=application/x-icq-pnq",
        ".scm=application/x-icq-scm",
        ".ins=application/x-internet-signup",
        ".iii=application/x-iphone",
        ".latex=application/x-latex",
        ".nix=application/x-mix-transfer",
        ".wbmp=image/vnd.wap.wbmp",
        ".wml=text/vnd.wap.wml",
        ".wmlc=application/vnd.wap.wmlc",
        ".wmls=text/vnd.wap.wmlscript",
        ".wmlsc=application/vnd.wap.wmlscriptc",
        ".css=text/css",
        ".htm=text/html",
        ".html=text/html",
        ".shtml=server-parsed-html",
        ".xml=text/xml",
        ".sgm=text/sgml",
        ".sgml=text/sgml",
    };
    return pairs;
}

// The members are constructed before the body runs, so BuildCache can already use the lock and the
// file name. With autoFill off the table starts empty, and the first GetFileMIMEType call fills
// it.
TBkMIMETable::TBkMIMETable(bool autoFill, std::string osTypesFile) : FOSTypesFile(std::move(osTypesFile)) {
    if (autoFill) BuildCache();
}

void TBkMIMETable::BuildCache() {
    // Held over the clearing and both fills, so a reader sees the old table or the finished new
    // one, never a half-filled one.
    std::unique_lock lock(FLock);
    // Both vectors are emptied together to keep their indexes matched. Entries added earlier
    // through AddMimeType are lost here too.
    FExtensions.clear();
    FMIMETypes.clear();
    for (const char* pair : BuiltInPairs()) {
        std::string rest = pair;
        // Fetch cuts the extension off the front of rest, which leaves the type behind:
        // ".gif=image/gif" becomes ".gif" and "image/gif". It has to run before rest is passed on
        // as the type.
        const std::string extension = Fetch(rest, "=");
        AddUnlocked(extension, rest, false);
    }
    // Runs last because its entries replace: a line "image/png png" changes the built-in
    // "image/x-png" of ".png" to "image/png".
    LoadOSTypes();
}

// Lines of "type ext ext ..."; "#" starts a comment. A missing file adds nothing.
void TBkMIMETable::LoadOSTypes() {
    // Called from BuildCache with the write lock held. A file that cannot be opened makes the
    // first getline fail, so the loop body is never entered and the built-in pairs stand.
    std::ifstream file(FOSTypesFile);
    std::string line;
    while (std::getline(file, line)) {
        // Cutting the comment first means a "#" in the middle of a line also ends its list of
        // extensions.
        line = TextBefore(line, "#");
        std::istringstream words(line);
        std::string type, extension;
        // Blank lines and pure comments have no first word and are skipped. A type without
        // extensions passes this test but adds nothing in the loop below.
        if (!(words >> type)) continue;
        while (words >> extension) AddUnlocked(extension, type, true);
    }
}

void TBkMIMETable::AddMimeType(std::string_view extension, std::string_view mimeType, bool replace) {
    std::unique_lock lock(FLock);
    AddUnlocked(extension, mimeType, replace);
}

// The caller must hold the write lock. Every insertion comes through here, which keeps the keys
// lower-cased, dotted and unique, and the two vectors equally long.
void TBkMIMETable::AddUnlocked(std::string_view extension, std::string_view mimeType, bool replace) {
    // Must come before key[0] is looked at below; an empty extension has no first character to
    // test.
    if (extension.empty()) return;
    std::string key = LowerCase(extension);
    // The OS file names extensions without a dot, so "PNG" and ".png" both end up as the key
    // ".png".
    if (key[0] != '.') key.insert(key.begin(), '.');
    const int index = IndexOfUnlocked(key);
    if (index < 0) {
        // The key and its type are appended as a pair; an append to just one vector would shift
        // the types of later entries.
        FExtensions.push_back(std::move(key));
        FMIMETypes.emplace_back(mimeType);
    } else if (replace) {
        FMIMETypes[static_cast<std::size_t>(index)] = std::string(mimeType);
    }
}

// Needs the lock held, shared or exclusive. The comparison is exact, so the caller has to pass a
// lower-cased extension with its dot. -1 means not found, which is why the index is signed.
int TBkMIMETable::IndexOfUnlocked(std::string_view extension) const {
    for (std::size_t i = 0; i < FExtensions.size(); ++i)
        if (FExtensions[i] == extension) return static_cast<int>(i);
    return -1;
}

std::string TBkMIMETable::TypeOfExtension(std::string_view extension) const {
    std::shared_lock lock(FLock);
    // Only the case is adjusted here, no dot is added: ".PNG" finds ".png", but "png" finds
    // nothing.
    const int index = IndexOfUnlocked(LowerCase(extension));
    // The type is copied while the lock is still held, so a later rebuild cannot change the text
    // the caller received.
    return index < 0 ? std::string() : FMIMETypes[static_cast<std::size_t>(index)];
}

// Takes no lock of its own: TypeOfExtension, Count and BuildCache each lock for themselves, and
// holding FLock across those calls would deadlock.
std::string TBkMIMETable::GetFileMIMEType(std::string_view fileName) {
    const std::string extension = ExtensionOf(fileName);
    std::string type = TypeOfExtension(extension);
    // An unknown extension in a filled table does not cause a rebuild. After BuildCache the
    // built-in pairs make the count non-zero, so later misses skip this branch.
    if (type.empty() && Count() == 0) {
        BuildCache();
        type = TypeOfExtension(extension);
    }
    // Covers a name without an extension as well, and an extension that was registered with an
    // empty type.
    return type.empty() ? "application/octet-stream" : type;
}

int TBkMIMETable::Count() const {
    std::shared_lock lock(FLock);
    return static_cast<int>(FExtensions.size());
}

std::vector<std::string> TBkMIMETable::Extensions() const {
    std::shared_lock lock(FLock);
    // Returns a copy, so the caller can walk it without the lock while other threads change the
    // table.
    return FExtensions;
}

}  // namespace blinket
