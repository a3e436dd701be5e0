// TBkYarn: a scheduler's token for one unit of execution. The scheduler hands
// one out per connection; TBkYarnOfThread is the kind that stands for a worker
// thread. Public.
#pragma once

namespace blinket {

class TBkYarn {
public:
    TBkYarn() = default;
    TBkYarn(const TBkYarn&) = delete;
    TBkYarn& operator=(const TBkYarn&) = delete;
    virtual ~TBkYarn() = default;
};

}  // namespace blinket
