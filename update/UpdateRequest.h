#pragma once

#include "update/UpdateEndpoints.h"

#include <juce_core/juce_core.h>

#include <memory>

namespace ostrel
{
// One GET of the update service, owned by the thread that runs it. Every address, the first and each redirect
// target, must pass isAllowedAddress; the HTTP stack follows no redirect itself (it would follow them to any
// scheme), this class follows "Location" up to maxRedirects times. Another thread may cancel it at any time:
// a blocking connect or read then returns soon instead of after its time-out.
class UpdateRequest
{
public:
    struct Options
    {
        juce::String extraHeaders;
        int connectionTimeoutMs = 0;
        int maxRedirects = 5;
    };

    enum class Outcome
    {
        opened,    // a response arrived; its status and body are here
        refused,   // an address or redirect broke the rules, or there were too many redirects
        failed,    // no response (no connection, time-out)
        cancelled  // the owning thread was asked to exit
    };

    UpdateRequest() = default;
    ~UpdateRequest();

    // Owning thread. Closes what was open before, then opens address.
    Outcome open (const juce::String& address, const UpdateEndpoints& endpoints, const Options& options);

    // Owning thread, after `opened`: the final response's status code and announced length (-1 when none).
    int getStatusCode() const noexcept { return statusCode; }
    juce::int64 getTotalLength() const noexcept { return totalLength; }

    // Owning thread: reads up to bytes into dest; 0 at the end, on an error or once cancelled.
    int read (void* dest, int bytes);
    // Owning thread: the body has ended, or can deliver nothing more.
    bool isExhausted();
    // Owning thread: the transfer ended with an error of the HTTP stack (a cut connection, a time-out).
    bool hadTransportError();

    // Owning thread: the whole body as text when it is at most maxBytes long and arrived without error; false
    // otherwise (also when the announced length is over the limit, which is refused before reading).
    bool readText (juce::String& text, int maxBytes);

    // Owning thread: drops the stream.
    void close();

    // Any thread: makes the open stream's blocking calls return. The owner's thread must have been asked to
    // exit first (juce::Thread::signalThreadShouldExit); open checks that flag, so a cancel that comes before
    // the stream exists still takes effect.
    void cancel();

private:
    juce::CriticalSection streamLock; // guards `stream` against cancel; never held across a blocking call
    std::unique_ptr<juce::WebInputStream> stream;
    int statusCode = 0;
    juce::int64 totalLength = -1;

    JUCE_DECLARE_NON_COPYABLE (UpdateRequest)
};
} // namespace ostrel
