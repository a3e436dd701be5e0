// The process-wide usage count of the socket layer. Every component and every
// byte buffer holds one use for its lifetime; the layer counts as started while
// the count is above 0. POSIX sockets need no start-up or clean-up call, so
// starting and stopping only flip the state, but the count and its guarantee
// (never stopped while a user exists) are kept for whatever the layer may need.
// Public; any thread; the count is atomic.
#pragma once

namespace blinket {

class TBkSocketLayer {
public:
    // Any thread. Starts the layer when the count leaves 0.
    static void Acquire();
    // Any thread. Stops the layer when the count returns to 0.
    static void Release();
    // Any thread.
    static int UsageCount();
    // Any thread: the count is above 0.
    static bool Started();
};

// One use of the socket layer, held from construction to destruction.
class TBkSocketLayerUse {
public:
    TBkSocketLayerUse() { TBkSocketLayer::Acquire(); }
    ~TBkSocketLayerUse() { TBkSocketLayer::Release(); }
    TBkSocketLayerUse(const TBkSocketLayerUse&) = delete;
    TBkSocketLayerUse& operator=(const TBkSocketLayerUse&) = delete;
};

}  // namespace blinket
