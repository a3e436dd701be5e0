// TBlockHelperClient: how blocking reaches the privileged helper that writes
// the block (blinket-hosts-helper, see app/hosts/HostsHelper.h), behind an
// interface so that the operations of TBlocking can be tested with a stand-in.
// TRootHelperClient runs the real helper: directly when running as root, else
// through pkexec, which asks for the password. Any one thread at a time per
// client; Run blocks until the helper has ended.
#pragma once

#include <string>
#include <vector>

namespace blinket {

class TBlockHelperClient {
public:
    virtual ~TBlockHelperClient() = default;
    // Runs the helper with arguments ("apply", "192.0.2.80") and input on its
    // standard input. EBlocklist with the helper's reason (or why it could
    // not run, or that the password was refused) when it does not succeed.
    virtual void Run(const std::vector<std::string>& arguments, const std::string& input) = 0;
};

class TRootHelperClient : public TBlockHelperClient {
public:
    // helper: the helper's path; pkexec: what runs it as root for a user who is not.
    TRootHelperClient(std::string helper, std::string pkexec);
    void Run(const std::vector<std::string>& arguments, const std::string& input) override;

private:
    const std::string FHelper;
    const std::string FPkexec;
};

}  // namespace blinket
