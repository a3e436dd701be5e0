#include "app/blocking/ProxyAutoConfig.h"

#include <algorithm>
#include <cmath>

namespace blinket {

namespace {

// Sixty-four characters that need no escaping inside a JavaScript string.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// At most this many names of a host are looked up (its suffixes of two labels
// or more); the fingerprints are made wide enough for that many probes.
constexpr double kProbesPerHost = 8;
// Hosts that are not blocked but sent to Blinket, at most.
constexpr double kFalseShare = 1e-6;

std::uint32_t Mix(std::uint32_t x) {
    x ^= x >> 16;
    x *= 0x85ebca6bu;
    x ^= x >> 13;
    x *= 0xc2b2ae35u;
    x ^= x >> 16;
    return x;
}

// The fingerprint's width for a set of `names` names: the chance that a probe
// meets one of them by accident stays below the share allowed per host.
int FingerprintBits(std::size_t names) {
    const double needed = std::log2(std::max<double>(1, static_cast<double>(names)) * kProbesPerHost / kFalseShare);
    return std::clamp(static_cast<int>(std::ceil(needed)), 40, 52);
}

std::uint64_t Fingerprint(const std::string& name, int bits) {
    std::uint32_t a = 0x811c9dc5u, b = 0x9e3779b9u;
    for (auto it = name.rbegin(); it != name.rend(); ++it) {
        const auto c = static_cast<unsigned char>(*it);
        a = (a ^ c) * 16777619u;
        b = (b ^ c) * 0x5bd1e995u;
    }
    return (static_cast<std::uint64_t>(Mix(a)) << (bits - 32)) | (Mix(b) >> (64 - bits));
}

// Packs bits most significant first into characters of six bits.
class TBitText {
public:
    void Add(std::uint64_t value, int bits) {
        for (int i = bits - 1; i >= 0; --i) Bit(((value >> i) & 1u) != 0);
    }
    void Bit(bool one) {
        FChar = (FChar << 1) | (one ? 1 : 0);
        if (++FBits == 6) Flush();
    }
    std::string Take() {
        while (FBits != 0) Bit(false);
        return std::move(FText);
    }

private:
    void Flush() {
        FText += kAlphabet[FChar];
        FChar = 0;
        FBits = 0;
    }
    std::string FText;
    unsigned FChar = 0;
    int FBits = 0;
};

struct TCodedSet {
    std::size_t Count = 0;
    int Rice = 0;
    std::string Text;
};

// The sorted fingerprints as Rice-coded gaps (each gap less one, so equal
// neighbours are impossible): a gap's high part in unary, its low Rice bits plain.
TCodedSet CodedSet(const std::vector<std::string>& names, int bits) {
    std::vector<std::uint64_t> prints;
    prints.reserve(names.size());
    for (const std::string& name : names) prints.push_back(Fingerprint(name, bits));
    std::sort(prints.begin(), prints.end());
    prints.erase(std::unique(prints.begin(), prints.end()), prints.end());
    TCodedSet coded;
    coded.Count = prints.size();
    if (prints.empty()) return coded;
    // The best Rice parameter for gaps spread evenly over the range.
    const double meanGap = std::ldexp(1.0, bits) / static_cast<double>(prints.size());
    coded.Rice = std::max(0, static_cast<int>(std::floor(std::log2(meanGap * 0.69))));
    TBitText text;
    std::uint64_t last = 0;
    bool first = true;
    for (const std::uint64_t print : prints) {
        const std::uint64_t gap = first ? print : print - last - 1;
        first = false;
        last = print;
        for (std::uint64_t q = gap >> coded.Rice; q > 0; --q) text.Bit(true);
        text.Bit(false);
        text.Add(gap, coded.Rice);
    }
    coded.Text = text.Take();
    return coded;
}

// value as a JavaScript string literal; only printable ASCII is kept.
std::string Literal(const std::string& value) {
    std::string text = "\"";
    for (const char c : value) {
        if (c < 0x20 || c > 0x7e) continue;
        if (c == '"' || c == '\\') text += '\\';
        text += c;
    }
    return text + "\"";
}

std::string SetText(const TCodedSet& set) {
    return "D(\"" + set.Text + "\"," + std::to_string(set.Count) + "," + std::to_string(set.Rice) + ")";
}

}  // namespace

std::string ProxyAutoConfig(const TProxyAutoConfigSet& set, const TProxyAutoConfigOptions& options) {
    const int bits = FingerprintBits(set.Domains.size() + set.Exact.size() + set.Allowed.size());
    const TCodedSet domains = CodedSet(set.Domains, bits);
    const TCodedSet exact = CodedSet(set.Exact, bits);
    const TCodedSet allowed = CodedSet(set.Allowed, bits);
    const std::string high = std::to_string(std::uint64_t{1} << (bits - 32));
    std::string pac;
    pac.reserve(domains.Text.size() + exact.Text.size() + allowed.Text.size() + 2048);
    pac += "// Blinket: blocked hosts go to Blinket, every other host as before.\n"
           "// " + std::to_string(set.Domains.size()) + " domains with everything under them, " +
           std::to_string(set.Exact.size()) + " names, " + std::to_string(set.Allowed.size()) + " allowed.\n";
    pac += "var P=" + Literal("PROXY " + options.Proxy) + ",O=" + Literal(options.Otherwise) + ";\n";
    pac += "var M=[];for(var i=0;i<64;i++)M[" + Literal(kAlphabet) + ".charCodeAt(i)]=i;\n";
    // Decodes a set once, when the browser loads the file.
    pac += "function D(t,n,k){var s=new Set(),p=0,c=0,b=0,x=-1,K=Math.pow(2,k);"
           "for(var j=0;j<n;j++){var q=0;for(;;){if(b==0){c=M[t.charCodeAt(p++)];b=6}b--;if(!((c>>b)&1))break;q++}"
           "var r=0;for(var m=0;m<k;m++){if(b==0){c=M[t.charCodeAt(p++)];b=6}b--;r=r*2+((c>>b)&1)}"
           "x+=q*K+r+1;s.add(x)}return s}\n";
    pac += "var S=" + SetText(domains) + ";\nvar E=" + SetText(exact) + ";\nvar A=" + SetText(allowed) + ";\n";
    pac += "function F(x){x^=x>>>16;x=Math.imul(x,0x85ebca6b);x^=x>>>13;x=Math.imul(x,0xc2b2ae35);x^=x>>>16;"
           "return x>>>0}\n";
    // The host's names from its last two labels to the whole, each fingerprinted
    // on the way (the hash runs from the end); the longest that matches decides.
    pac += "function FindProxyForURL(url,host){var h=host.toLowerCase(),n=h.length;"
           "if(n&&h.charCodeAt(n-1)==46)h=h.substring(0,--n);"
           "var a=0x811c9dc5,b=0x9e3779b9,v=O,d=false;"
           "for(var i=n-1;i>=0;i--){var c=h.charCodeAt(i);a=Math.imul(a^c,16777619);b=Math.imul(b^c,0x5bd1e995);"
           "if(c==46){d=true;continue}"
           "if(d&&(i==0||h.charCodeAt(i-1)==46)){var f=F(a)*" + high + "+(F(b)>>>" + std::to_string(64 - bits) + ");"
           "if(A.has(f))v=O;else if(S.has(f)||(i==0&&E.has(f)))v=P}}"
           "return v}\n";
    if (pac.size() > kMaxProxyAutoConfigBytes)
        throw EProxyAutoConfig("the block needs a proxy auto-config of " + std::to_string(pac.size()) +
                               " bytes; browsers take at most " + std::to_string(kMaxProxyAutoConfigBytes));
    return pac;
}

}  // namespace blinket
