#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

namespace brim::files
{
// Writes to an open file, named pipe or device (a POSIX descriptor), which
// it closes when it goes. It seeks only where the descriptor can (not in a
// pipe); a failed write leaves every later one undone, and `error` says why.
class DescriptorOutputStream final : public juce::OutputStream
{
public:
    explicit DescriptorOutputStream (int descriptor) noexcept;
    ~DescriptorOutputStream() override;

    bool write (const void* data, std::size_t size) override;
    void flush() override {}
    bool setPosition (juce::int64 position) override;
    juce::int64 getPosition() override { return position; }

    // "No space left on device", ...; empty while every write went whole.
    juce::String error() const;

    // On the disk (where the descriptor is a file), then closed; false, and
    // `error` set, when either fails.
    bool finish (bool sync);

    DescriptorOutputStream (const DescriptorOutputStream&) = delete;
    DescriptorOutputStream& operator= (const DescriptorOutputStream&) = delete;

private:
    int descriptor;
    juce::int64 position = 0;
    int failure = 0;
};
}
