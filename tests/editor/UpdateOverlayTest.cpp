// The update overlay in the real editor, driven through the window peer against a loopback release service: the
// states and their buttons, clicks outside the panel, keys, the progress texts, what is opened in the browser,
// and that no installer is ever started here.
#include "EditorTestSupport.h"

#include "UpdateTestSupport.h"
#include "editor/theme/Palette.h"
#include "update/DesktopOpener.h"
#include "update/InstallerLauncher.h"
#include "update/UpdateModalOverlay.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace ostrel::test
{
namespace
{
const juce::String newerManifest = "{\"ok\": true, \"latest_version\": \"1.2.0\", \"latest_build\": 41, "
                                   "\"release_notes\": \"Deeper grains.\"}";
// A state in which a newer release is already known, so the overlay opens on it without a check.
const juce::String knownRelease = "{\"auto_check_updates\": false, \"latest_version\": \"1.2.0\", \"latest_build\": 41}";

// A fresh home and a loopback release service, an editor whose update manager uses them, and recorders in place
// of the desktop opener and the installer launcher.
struct OverlayFixture
{
    explicit OverlayFixture (const juce::String& state = "{\"auto_check_updates\": false}",
                             Wrapper wrapper = Wrapper::plugin)
        : stateWritten ((writeUpdateState (state), true)),
          session (1, wrapper),
          overlay (session.child<UpdateModalOverlay>())
    {
        // The window's last focus events arrive a little after it opened; one arriving later would hand the keys
        // back to the editor in the middle of a test.
        pump (300);
    }

    // The centre of button index, and a point of the panel between the buttons.
    juce::Point<float> button (int index) const { return overlay.getButtonBounds (index).getCentre(); }
    juce::Point<float> betweenButtons() const
    {
        const auto b = overlay.getButtonBounds (0);
        return { b.getRight() + 5.0f, b.getCentreY() };
    }
    juce::Point<float> dimmedArea() const { return { 10.0f, 10.0f }; }

    bool waitForState (int wanted, int timeoutMs = 10000)
    {
        return pumpUntil ([&] { return overlay.state == wanted; }, timeoutMs);
    }

    ScopedUpdateHome home;
    LoopbackHttpServer server;
    ScopedLoopbackEndpoints endpoints { server };
    bool stateWritten;
    juce::StringArray opened, launched;
    ScopedDesktopOpenerOverride opener { [this] (const juce::String& t) { opened.add (t); return true; } };
    ScopedInstallerLauncherOverride launcher { [this] (const juce::File& f) { launched.add (f.getFullPathName()); return true; } };
    EditorSession session;
    UpdateModalOverlay& overlay;
};

// The release check's reply: held back until released, so the checking state lasts.
void serveHeld (LoopbackHttpServer& server, const juce::String& manifest)
{
    auto reply = HttpReply::text (200, manifest);
    reply.stallBeforeHeaders = true;
    server.serve (releasePath, reply);
}

// The leftmost and rightmost x of the row painted in the panel's outline colour.
std::pair<int, int> panelSpan (const juce::Image& image, int y)
{
    const juce::Colour outline (0xff3e404b);
    const auto near = [&] (juce::Colour c)
    {
        return std::abs (c.getRed() - outline.getRed()) < 8 && std::abs (c.getGreen() - outline.getGreen()) < 8
               && std::abs (c.getBlue() - outline.getBlue()) < 8;
    };
    int first = -1, last = -1;
    for (int x = 0; x < image.getWidth(); ++x)
    {
        if (near (image.getPixelAt (x, y)))
        {
            if (first < 0)
                first = x;
            last = x;
        }
    }
    return { first, last };
}
} // namespace

TEST (UpdateOverlay, TheEditorHoldsItHiddenOverItsWholeAreaOnTop)
{
    OverlayFixture f;
    auto& editor = f.session.editor;
    EXPECT_FALSE (f.overlay.isVisible());
    // After the panels, so it lies on top of them.
    const int index = editor.getIndexOfChildComponent (&f.overlay);
    for (juce::Component* panel : { (juce::Component*) &f.session.topBar(), (juce::Component*) &f.session.waveform(),
                                    (juce::Component*) &f.session.stemList(), (juce::Component*) &f.session.controlCards() })
        EXPECT_GT (index, editor.getIndexOfChildComponent (panel));
    EXPECT_EQ (f.overlay.getBounds(), editor.getLocalBounds());
    f.session.resize (1300, 900);
    EXPECT_EQ (f.overlay.getBounds(), juce::Rectangle<int> (0, 0, 1300, 900));
    EXPECT_TRUE (f.overlay.getWantsKeyboardFocus());

    // Gear result 24 checks, result 20 shows the known release without asking.
    serveHeld (f.server, newerManifest);
    editor.openUpdateCheck();
    EXPECT_TRUE (f.overlay.isVisible());
    EXPECT_TRUE (f.overlay.hasKeyboardFocus (false));
    EXPECT_EQ (f.overlay.state, checking);
    f.server.release();
    ASSERT_TRUE (f.waitForState (available));
    EXPECT_TRUE (f.overlay.hasKeyboardFocus (false));
    pressKey (editor, juce::KeyPress (juce::KeyPress::escapeKey));
    EXPECT_FALSE (f.overlay.isVisible());

    const int requests = f.server.totalRequests();
    editor.showUpdateStatus();
    EXPECT_TRUE (f.overlay.isVisible());
    EXPECT_EQ (f.overlay.state, available);
    pump (100);
    EXPECT_EQ (f.server.totalRequests(), requests);
}

TEST (UpdateOverlay, CheckingOffersOnlyCloseAndResultsChooseTheState)
{
    struct Case
    {
        const char* name;
        HttpReply reply;
        int state;
        juce::String title, body;
    };
    const Case cases[] = {
        { "newer", HttpReply::text (200, newerManifest), available, "Silt Harbor v1.2.0 (Build 41) Is Available",
          "Deeper grains." },
        { "same release", HttpReply::text (200, "{\"ok\": true, \"latest_version\": \"1.1.0\", \"latest_build\": 37}"),
          upToDate, "Silt Harbor Is Up to Date", "You are running the latest release (v1.1.0 (Build 37))." },
        { "service error", HttpReply::text (500, newerManifest), unavailable, "Update Check Unavailable",
          "Could not reach 127.0.0.1. Check your internet or host firewall settings." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        OverlayFixture f;
        auto reply = c.reply;
        reply.stallBeforeHeaders = true;
        f.server.serve (releasePath, reply);

        f.session.editor.openUpdateCheck();
        ASSERT_TRUE (f.server.waitUntilStalled (10000));
        EXPECT_EQ (f.overlay.getTitle(), juce::String ("Checking for Updates..."));
        EXPECT_EQ (f.overlay.getBody(), juce::String ("Contacting 127.0.0.1 for the latest release manifest."));
        // Only the third button exists: where the other two would be, a click does nothing.
        EXPECT_EQ (f.overlay.getButtonLabel (0), juce::String());
        EXPECT_EQ (f.overlay.getButtonLabel (1), juce::String());
        click (f.overlay, f.button (0));
        click (f.overlay, f.button (1));
        EXPECT_TRUE (f.overlay.isVisible());
        EXPECT_EQ (f.overlay.state, checking);

        f.server.release();
        ASSERT_TRUE (f.waitForState (c.state));
        EXPECT_EQ (f.overlay.getTitle(), c.title);
        EXPECT_EQ (f.overlay.getBody(), c.body);
        EXPECT_TRUE (f.overlay.isVisible());

        if (c.state == unavailable)
        {
            f.server.rearm();
            click (f.overlay, f.button (0)); // RETRY asks again
            EXPECT_EQ (f.overlay.state, checking);
            EXPECT_TRUE (f.server.waitUntilStalled (10000));
            EXPECT_EQ (f.server.requestsFor (releasePath), 2);
            f.server.release();
        }
    }
}

TEST (UpdateOverlay, AFailedCheckShowsAReleaseTheStateFileAlreadyAnnounced)
{
    OverlayFixture f ("{\"auto_check_updates\": false, \"latest_version\": \"1.3.0\", \"latest_build\": 50}");
    f.server.serve (releasePath, HttpReply::text (404, "{}"));
    f.session.editor.openUpdateCheck();
    pumpUntil ([&] { return ! f.session.processor.updateManager.checking; }, 10000);
    pump (50);
    EXPECT_EQ (f.overlay.state, available);
    EXPECT_EQ (f.overlay.getTitle(), juce::String ("Silt Harbor v1.3.0 (Build 50) Is Available"));
}

TEST (UpdateOverlay, OutsideThePanelClosesExceptWhileDownloadingAndInsideNothingHappens)
{
    OverlayFixture f (knownRelease);
    serveHeld (f.server, newerManifest);
    for (const int state : { 0, 1, 2, 3, 4, 5, 9 }) // every state, and a value that counts as unavailable
    {
        SCOPED_TRACE (state);
        f.session.editor.showUpdateStatus();
        f.overlay.state = state;

        click (f.overlay, f.betweenButtons());
        click (f.overlay, { f.overlay.getPanelBounds().getCentreX(), f.overlay.getPanelBounds().getY() + 5.0f });
        EXPECT_TRUE (f.overlay.isVisible());
        EXPECT_EQ (f.overlay.state, state);

        click (f.overlay, f.dimmedArea());
        EXPECT_EQ (f.overlay.isVisible(), state == downloading);
    }
    EXPECT_TRUE (f.opened.isEmpty());
}

TEST (UpdateOverlay, EscapeClosesAndNoKeyReachesTheEditorMeanwhile)
{
    OverlayFixture f;
    serveHeld (f.server, newerManifest);
    auto& editor = f.session.editor;
    auto& stemList = f.session.stemList();
    const bool compact = stemList.compact;

    editor.openUpdateCheck();
    EXPECT_TRUE (pressKey (editor, juce::KeyPress ('b', juce::ModifierKeys::commandModifier, 0)));
    EXPECT_TRUE (pressKey (editor, juce::KeyPress ('x')));
    EXPECT_EQ (stemList.compact, compact);
    EXPECT_TRUE (f.overlay.isVisible());

    EXPECT_TRUE (pressKey (editor, juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (f.overlay.isVisible());
    // The editor has the keys again.
    EXPECT_TRUE (pressKey (editor, juce::KeyPress ('b', juce::ModifierKeys::commandModifier, 0)));
    EXPECT_NE (stemList.compact, compact);
}

TEST (UpdateOverlay, ThePanelIs452WideDownTo492AndButtonsShareTheRest)
{
    OverlayFixture f (knownRelease);
    serveHeld (f.server, newerManifest);
    f.session.editor.showUpdateStatus();
    f.overlay.state = unavailable;

    struct Case
    {
        int width, panelWidth;
    };
    for (const auto& c : { Case { 1160, 452 }, Case { 492, 452 }, Case { 491, 451 }, Case { 460, 420 } })
    {
        SCOPED_TRACE (c.width);
        f.overlay.setSize (c.width, 500);
        const auto image = snapshot (f.overlay);
        const int middle = (int) f.overlay.getPanelBounds().getCentreY();
        const auto [first, last] = panelSpan (image, middle);
        EXPECT_NEAR (last - first + 1, c.panelWidth, 1);
        EXPECT_NEAR (first, (c.width - c.panelWidth) / 2, 1);

        const float bw = (float) (c.panelWidth - 68) / 3.0f;
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR (f.overlay.getButtonBounds (i).getWidth(), bw, 0.01f);
        EXPECT_NEAR (f.overlay.getButtonBounds (2).getRight() - f.overlay.getButtonBounds (0).getX(),
                     (float) c.panelWidth - 48.0f, 0.01f);
    }
}

TEST (UpdateOverlay, DownloadProgressTextsAndTheSmallestBar)
{
    OverlayFixture f (knownRelease);
    serveHeld (f.server, newerManifest);
    auto& manager = f.session.processor.updateManager;
    f.session.editor.showUpdateStatus();
    f.overlay.state = downloading;

    struct Case
    {
        float progress;
        juce::int64 received, total;
        const char* line;
    };
    const Case cases[] = {
        { 0.0f, 0, 0, "0%" },
        { 0.004f, 0, 0, "0%" },
        { 0.006f, 0, 0, "1%" },
        { 0.125f, 0, 0, "13%" }, // halves round away from zero
        { 0.5f, 1048576, 2097152, "50%  (1.0 MB / 2.0 MB)" },
        { 0.0f, 524288, 0, "0%  (0.5 MB)" },
        { 0.99f, 13212057, 13346000, "99%  (12.6 MB / 12.7 MB)" },
        { 1.0f, 5, 5, "100%  (0.0 MB / 0.0 MB)" },
    };
    for (const auto& c : cases)
    {
        manager.downloadProgress = c.progress;
        manager.bytesDownloaded = c.received;
        manager.totalBytes = c.total;
        EXPECT_EQ (f.overlay.getBody(), juce::String (c.line));
    }
    EXPECT_EQ (f.overlay.getTitle(), juce::String ("Downloading Ostrel v1.2.0 (Build 41)..."));

    // 0.4 % paints the shortest segment: 6 px of accent, starting 1 px inside the track.
    manager.downloadProgress = 0.004f;
    const auto image = snapshot (f.overlay);
    const auto panel = f.overlay.getPanelBounds();
    const int y = (int) (panel.getY() + 112.0f);
    const int trackLeft = (int) (panel.getX() + 24.0f);
    int lit = 0, firstLit = -1;
    for (int x = trackLeft; x < trackLeft + 60; ++x)
    {
        const auto p = image.getPixelAt (x, y);
        if (p.getBlue() > 150 && p.getBlue() > p.getRed() + 40)
        {
            ++lit;
            if (firstLit < 0)
                firstLit = x;
        }
    }
    EXPECT_NEAR (lit, 6, 1);
    EXPECT_NEAR (firstLit, trackLeft + 1, 1);
}

TEST (UpdateOverlay, ItsTimerRepaintsAllThatMovesWhileCheckingOrDownloading)
{
    // Two moments of each state differ only inside the band the 30 Hz timer repaints.
    OverlayFixture f (knownRelease);
    serveHeld (f.server, newerManifest);
    auto& manager = f.session.processor.updateManager;
    f.session.editor.showUpdateStatus();
    const auto area = f.overlay.getProgressArea();

    const auto changedOutside = [&] (const juce::Image& a, const juce::Image& b)
    {
        int changed = 0, outside = 0;
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                {
                    ++changed;
                    outside += area.contains (x, y) ? 0 : 1;
                }
        EXPECT_GT (changed, 0);
        return outside;
    };

    f.overlay.state = downloading;
    manager.downloadProgress = 0.004f;
    const auto early = snapshot (f.overlay);
    manager.downloadProgress = 0.87f;
    manager.bytesDownloaded = 43 * 1048576;
    manager.totalBytes = 50 * 1048576;
    EXPECT_EQ (changedOutside (early, snapshot (f.overlay)), 0);

    f.overlay.state = checking;
    f.overlay.animationPhase = 0.0f;
    const auto first = snapshot (f.overlay);
    f.overlay.animationPhase = 0.3f;
    EXPECT_EQ (changedOutside (first, snapshot (f.overlay)), 0);
}

TEST (UpdateOverlay, OnlyHttpsPagesOfTheMakersHostsOpen)
{
    struct Case
    {
        const char* downloadUrl;
        bool opens;
    };
    const Case cases[] = {
        { "https://127.0.0.1/download", true },
        { "http://127.0.0.1/download", false }, // a page is opened over https only, even on the test's host
        { "http://ostrelaudio.com/download", false },
        { "https://evil.example/$(touch pwned)", false },
        { "file:///etc/passwd", false },
        { "javascript:alert(1)", false },
    };
    OverlayFixture f;
    serveHeld (f.server, newerManifest);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.downloadUrl);
        // Written by another instance meanwhile: the overlay reloads the state whenever it opens.
        writeUpdateState ("{\"auto_check_updates\": false, \"latest_version\": \"1.2.0\", \"latest_build\": 41, "
                          "\"download_url\": \"" + juce::String (c.downloadUrl) + "\"}");
        f.opened.clear();
        f.session.editor.showUpdateStatus();
        ASSERT_EQ (f.overlay.state, available);
        click (f.overlay, f.button (1)); // OPEN IN BROWSER
        EXPECT_FALSE (f.overlay.isVisible());
        EXPECT_EQ (f.opened, c.opens ? juce::StringArray { c.downloadUrl } : juce::StringArray());

        // The unavailable state's second button opens the same page.
        f.opened.clear();
        f.session.editor.showUpdateStatus();
        f.overlay.state = unavailable;
        EXPECT_EQ (f.overlay.getButtonLabel (1), juce::String ("OPEN 127.0.0.1"));
        click (f.overlay, f.button (1));
        EXPECT_EQ (f.opened, c.opens ? juce::StringArray { c.downloadUrl } : juce::StringArray());
    }
}

TEST (UpdateOverlay, AVerifiedDownloadIsKeptButNeverStartedHere)
{
    const auto bytes = installerBytes (200000);
    for (const bool verified : { true, false })
    {
        SCOPED_TRACE (verified ? "verified" : "not verifiable");
        OverlayFixture f;
        auto reply = HttpReply::bytes (bytes);
        reply.stallAfterBytes = 100000;
        f.server.serve (installerPath, reply);
        seedRelease (f.server.url (installerPath), verified ? digestOf (bytes) : digestOf (bytes).substring (1));
        f.session.editor.showUpdateStatus();
        ASSERT_EQ (f.overlay.state, available);

        click (f.overlay, f.button (0)); // DOWNLOAD & INSTALL
        EXPECT_EQ (f.overlay.state, downloading);
        ASSERT_TRUE (f.server.waitUntilStalled (10000));
        EXPECT_EQ (f.overlay.getButtonLabel (0), juce::String());
        click (f.overlay, f.button (1)); // BACKGROUND: the download goes on
        EXPECT_FALSE (f.overlay.isVisible());

        f.server.release();
        ASSERT_TRUE (f.waitForState (unavailable));
        EXPECT_TRUE (f.overlay.isVisible()); // the result shows it again
        EXPECT_TRUE (f.launched.isEmpty());  // nothing is started on Linux, verified or not
        EXPECT_EQ (f.overlay.installerFile, UpdateManager::getUpdatesFolder().getChildFile (installerName));
        EXPECT_TRUE (f.overlay.installerFile.existsAsFile());
        EXPECT_TRUE (f.overlay.getBody().contains ("Updates folder")) << f.overlay.getBody();
        EXPECT_EQ (f.overlay.getBody().contains ("checksum"), ! verified) << f.overlay.getBody();
        EXPECT_EQ (f.overlay.getButtonLabel (0), juce::String ("RETRY"));
    }
}

TEST (UpdateOverlay, CancelHidesTheOverlayAndLeavesNoFiles)
{
    const auto bytes = installerBytes (300000);
    OverlayFixture f;
    auto reply = HttpReply::bytes (bytes);
    reply.stallAfterBytes = 150000;
    f.server.serve (installerPath, reply);
    seedRelease (f.server.url (installerPath), digestOf (bytes));
    f.session.editor.showUpdateStatus();
    click (f.overlay, f.button (0));
    ASSERT_TRUE (f.server.waitUntilStalled (10000));

    click (f.overlay, f.dimmedArea()); // ignored while downloading
    EXPECT_TRUE (f.overlay.isVisible());
    click (f.overlay, f.button (2)); // CANCEL
    EXPECT_FALSE (f.overlay.isVisible());
    ASSERT_TRUE (pumpUntil ([&] { return ! f.session.processor.updateManager.downloading; }, 5000));
    pump (50);
    EXPECT_FALSE (f.overlay.isVisible()); // a cancellation does not bring it back
    EXPECT_EQ (filesInUpdates(), juce::StringArray());
    f.server.release();
}

TEST (UpdateOverlay, InstallerLaunchedButtonsInAPlugInAndInTheStandaloneProgram)
{
    for (const auto wrapper : { Wrapper::plugin, Wrapper::standalone })
    {
        const bool standalone = wrapper == Wrapper::standalone;
        SCOPED_TRACE (standalone ? "standalone" : "plug-in");
        OverlayFixture f (knownRelease, wrapper);
        serveHeld (f.server, newerManifest);
        f.session.editor.showUpdateStatus();
        f.overlay.state = installerLaunched;
        f.overlay.installerFile = UpdateManager::getUpdatesFolder().getChildFile (installerName);
        ASSERT_TRUE (f.overlay.installerFile.replaceWithText ("MZ"));

        EXPECT_EQ (f.overlay.getButtonLabel (0), juce::String (standalone ? "QUIT OSTREL" : "DONE"));
        EXPECT_EQ (f.overlay.getButtonLabel (1), juce::String ("SHOW FILE"));
        EXPECT_EQ (f.overlay.getButtonLabel (2), juce::String (standalone ? "CLOSE" : ""));
        EXPECT_TRUE (f.overlay.getBody().contains (standalone ? "Quit Ostrel" : "restart your DAW"));

        // SHOW FILE shows it and the overlay stays; in a plug-in the third position is not a button.
        click (f.overlay, f.button (1));
        EXPECT_EQ (f.opened, juce::StringArray { f.overlay.installerFile.getFullPathName() });
        click (f.overlay, f.button (2));
        EXPECT_EQ (f.overlay.isVisible(), ! standalone);
        f.session.editor.showUpdateStatus();
        f.overlay.state = installerLaunched;
        // DONE closes a plug-in's overlay; QUIT OSTREL asks the application to quit and the overlay stays.
        click (f.overlay, f.button (0));
        EXPECT_EQ (f.overlay.isVisible(), standalone);

        // A file that is gone is not shown.
        f.opened.clear();
        f.session.editor.showUpdateStatus();
        f.overlay.state = installerLaunched;
        f.overlay.installerFile.deleteFile();
        click (f.overlay, f.button (1));
        EXPECT_TRUE (f.opened.isEmpty());
    }
}

// Results still on their way when the host closes the editor find no overlay and do nothing (run again under
// AddressSanitizer by the test command).
TEST (UpdateOverlay, ResultsAfterTheEditorClosedAreDropped)
{
    const auto bytes = installerBytes (200000);
    for (const bool download : { false, true })
    {
        SCOPED_TRACE (download ? "download" : "check");
        OverlayFixture f;
        auto& manager = f.session.processor.updateManager;
        if (download)
        {
            auto reply = HttpReply::bytes (bytes);
            reply.stallAfterBytes = 100000;
            f.server.serve (installerPath, reply);
            seedRelease (f.server.url (installerPath), digestOf (bytes));
            f.session.editor.showUpdateStatus();
            click (f.overlay, f.button (0)); // DOWNLOAD & INSTALL
        }
        else
        {
            serveHeld (f.server, newerManifest);
            f.session.editor.openUpdateCheck();
        }
        ASSERT_TRUE (f.server.waitUntilStalled (10000));

        f.session.closeEditor();
        f.server.release();
        ASSERT_TRUE (pumpUntil ([&] { return ! manager.checking && ! manager.downloading; }, 10000));
        pump (100); // the posted result is delivered, to no one
        EXPECT_EQ (manager.getLatestVersion(), juce::String ("1.2.0"));
        EXPECT_TRUE (f.launched.isEmpty());
    }
}

TEST (UpdateOverlay, HoverFollowsOnlyExistingButtons)
{
    OverlayFixture f;
    serveHeld (f.server, newerManifest);
    f.session.editor.openUpdateCheck();
    ASSERT_EQ (f.overlay.state, checking);
    mouseMove (f.overlay, f.button (2));
    EXPECT_EQ (f.overlay.hoveredButton, 2);
    mouseMove (f.overlay, f.button (0)); // no button there in this state
    EXPECT_EQ (f.overlay.hoveredButton, -1);
    mouseMove (f.overlay, f.dimmedArea());
    EXPECT_EQ (f.overlay.hoveredButton, -1);
    f.server.release();
}
} // namespace ostrel::test
