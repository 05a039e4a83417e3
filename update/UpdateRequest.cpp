#include "update/UpdateRequest.h"

namespace ostrel
{
namespace
{
bool isRedirectStatus (int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}
} // namespace

UpdateRequest::~UpdateRequest()
{
    close();
}

UpdateRequest::Outcome UpdateRequest::open (const juce::String& address, const UpdateEndpoints& endpoints,
                                            const Options& options)
{
    close();
    auto current = address;

    for (int redirects = 0;; ++redirects)
    {
        if (! isAllowedAddress (current, endpoints))
            return Outcome::refused;

        // createWithoutParsing keeps the query exactly as given.
        auto opened = std::make_unique<juce::WebInputStream> (juce::URL::createWithoutParsing (current), false);
        opened->withConnectionTimeout (options.connectionTimeoutMs).withNumRedirectsToFollow (0);
        if (options.extraHeaders.isNotEmpty())
            opened->withExtraHeaders (options.extraHeaders);
        {
            const juce::ScopedLock sl (streamLock);
            stream = std::move (opened);
        }

        // A cancel either found the stream above or set the exit flag before it was stored.
        if (juce::Thread::currentThreadShouldExit())
        {
            close();
            return Outcome::cancelled;
        }

        const bool connected = stream->connect (nullptr);

        if (juce::Thread::currentThreadShouldExit())
        {
            close();
            return Outcome::cancelled;
        }

        statusCode = connected ? stream->getStatusCode() : 0;
        if (statusCode <= 0)
        {
            close();
            return Outcome::failed;
        }

        if (! isRedirectStatus (statusCode))
        {
            totalLength = stream->getTotalLength();
            return Outcome::opened;
        }

        // (JUCE 7's curl reader drops the first header line; servers send "Date" or "Server" first, and a
        // "Location" lost that way only ends the request.)
        const auto location = stream->getResponseHeaders()["Location"];
        if (location.isEmpty())
        {
            totalLength = stream->getTotalLength();
            return Outcome::opened; // a redirect without a target: the caller sees a status that is not 2xx
        }

        const auto next = resolveRedirect (current, location);
        close();
        if (redirects >= options.maxRedirects || next.isEmpty())
            return Outcome::refused;
        current = next;
    }
}

int UpdateRequest::read (void* dest, int bytes)
{
    if (stream == nullptr || juce::Thread::currentThreadShouldExit())
        return 0;
    return std::max (0, stream->read (dest, bytes));
}

bool UpdateRequest::isExhausted()
{
    const juce::ScopedLock sl (streamLock);
    return stream == nullptr || stream->isExhausted();
}

bool UpdateRequest::hadTransportError()
{
    const juce::ScopedLock sl (streamLock);
    return stream == nullptr || stream->isError();
}

bool UpdateRequest::readText (juce::String& text, int maxBytes)
{
    if (stream == nullptr || totalLength > maxBytes)
        return false;

    juce::MemoryOutputStream body;
    juce::HeapBlock<char> chunk (8192);
    while (! isExhausted())
    {
        const int got = read (chunk.get(), 8192);
        if (got <= 0)
            break;
        if (body.getDataSize() + (size_t) got > (size_t) maxBytes)
            return false;
        body.write (chunk.get(), (size_t) got);
    }

    if (juce::Thread::currentThreadShouldExit() || hadTransportError())
        return false;
    text = body.toString();
    return true;
}

void UpdateRequest::close()
{
    std::unique_ptr<juce::WebInputStream> closing;
    {
        const juce::ScopedLock sl (streamLock);
        closing = std::move (stream);
    }
    // The canceller only reaches the stream under the lock, so it is no longer in use here.
    closing.reset();
    statusCode = 0;
    totalLength = -1;
}

void UpdateRequest::cancel()
{
    const juce::ScopedLock sl (streamLock);
    if (stream != nullptr)
        stream->cancel();
}
} // namespace ostrel
