/*
 * Draws the update dialog over the editor and turns clicks into calls on the processor's
 * UpdateManager. One state value drives it: title, body, labels, layout and click handling are
 * each chosen from it, and a state without a case of its own is treated as unavailable.
 * openAndCheck and beginDirectDownload set the state, start the work and pass a callback that sets
 * the next state on the message thread. The buttons are not components but rectangles, painted and
 * hit-tested from the same bounds and labels. A timer started by present moves the progress band
 * until close stops it.
 */
#include "update/UpdateModalOverlay.h"

#include "editor/theme/Palette.h"
#include "editor/theme/Shadows.h"
#include "editor/theme/ThemeBasics.h"
#include "processor/PluginProcessor.h"
#include "update/DesktopOpener.h"
#include "update/InstallerLauncher.h"
#include "update/UpdateEndpoints.h"

#include <algorithm>
#include <cmath>

namespace ostrel
{
namespace
{
constexpr float panelMaxWidth = 452.0f;
constexpr float panelSideRoom = 40.0f;
constexpr float panelHeight = 196.0f;
constexpr float panelCorner = 12.0f;
constexpr float textInset = 24.0f;
constexpr float buttonGap = 10.0f;
// Counted from the panel's top: the buttons reach from 150 to 180, which leaves 16 of the 196
// below them.
constexpr float buttonTop = 150.0f;
constexpr float buttonHeight = 30.0f;
constexpr float buttonCorner = 7.0f;
constexpr int numButtons = 3;
constexpr int timerHz = 30;
// Added at each timer step: a full phase takes about 22 steps, or some 0.74 seconds at 30 Hz.
constexpr float animationStep = 0.045f;
constexpr double bytesPerMegabyte = 1048576.0;
// The band of the panel that the progress line and bar of the checking and downloading states share.
constexpr float progressAreaTop = 76.0f;
// The band runs from 76 to 122 below the panel's top. In paint the lines start at 78 and 80 and
// the bars end at 119 and 116; anything moved out of the band would no longer be refreshed by the
// timer.
constexpr float progressAreaHeight = 46.0f;

const juce::Colour dimColour { 0xcc060609 };
const juce::Colour panelTop { 0xff202127 };
const juce::Colour panelBottom { 0xff14151a };
const juce::Colour outlineColour { 0xff3e404b };
const juce::Colour dividerColour { 0xff2b2c34 };
const juce::Colour trackColour { 0xff0b0c10 };
const juce::Colour trackOutline { 0xff2b2d36 };
constexpr float noiseOpacity = 0.2025f;

const juce::String defaultReleaseNotes
    = "This release brings refinements to the grain engine, the effects rack and the editor, with fixes for "
      "stability and performance.";

juce::String releaseServiceHost() { return hostOfAddress (UpdateEndpoints::current().releaseService); }
juce::String webSiteHost() { return hostOfAddress (UpdateEndpoints::current().webSite); }

bool inside (juce::Rectangle<float> r, juce::Point<float> p)
{
    // Right and bottom edges count as outside, so two areas that touch never share a point.
    return p.x >= r.getX() && p.x < r.getRight() && p.y >= r.getY() && p.y < r.getBottom();
}

juce::Font fontOf (float height, bool bold, float kerning)
{
    return theme::makeFont (height, bold).withExtraKerningFactor (kerning);
}

juce::String megabytes (juce::int64 bytes)
{
    // One decimal place, in units of 1048576 bytes: 1572864 bytes give "1.5".
    return juce::String ((double) bytes / bytesPerMegabyte, 1);
}

// The Updates folder as a user would type it.
juce::String updatesFolderText()
{
    const auto folder = UpdateManager::getUpdatesFolder();
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    if (folder.isAChildOf (home))
        return "~/" + folder.getRelativePathFrom (home);
    return folder.getFullPathName();
}

// The unavailable state's texts for a download that finished but was not started.
juce::String notStartedText (bool verified, bool canStart)
{
    // The order matters: an unverified file is reported as such even where the platform could not
    // start it. The last text is left for a verified installer of the right kind whose start
    // failed.
    if (! verified)
        return "The installer was saved to the Updates folder, but it could not be checked against its published "
               "checksum, so it was not started.";
    if (! canStart)
        return "The verified installer is in the Updates folder (" + updatesFolderText()
             + "). It is a Windows installer, so it was not started here.";
    return "The installer could not be started. The verified installer is in the Updates folder ("
         + updatesFolderText() + ").";
}
} // namespace

UpdateModalOverlay::UpdateModalOverlay (OstrelAudioProcessor& p)
    : processor (p)
{
    // Clicks anywhere on the overlay land here, beside the panel too, so the controls underneath
    // cannot be used while it is shown.
    setInterceptsMouseClicks (true, true);
    // Without this, present could not give the overlay the keyboard focus, and Escape would not
    // reach keyPressed.
    setWantsKeyboardFocus (true);
}

UpdateModalOverlay::~UpdateModalOverlay()
{
    stopTimer();
}

//==============================================================================
juce::Rectangle<float> UpdateModalOverlay::getPanelBounds() const
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    // The side room is the total for both sides: a width of 800 gives a panel of 452 at x 174, a
    // width of 400 gives one of 360 at x 20.
    const float pw = std::min (w - panelSideRoom, panelMaxWidth);
    return { (w - pw) / 2.0f, (h - panelHeight) / 2.0f, pw, panelHeight };
}

juce::Rectangle<float> UpdateModalOverlay::getButtonBounds (int index) const
{
    const auto panel = getPanelBounds();
    // A panel of 452 leaves 452 - 48 - 20 = 384 for three buttons of 128 each, so a new slot
    // starts every 138.
    const float bw = (panel.getWidth() - 2.0f * textInset - 2.0f * buttonGap) / (float) numButtons;
    return { panel.getX() + textInset + (bw + buttonGap) * (float) index, panel.getY() + buttonTop, bw, buttonHeight };
}

// An empty label means that the slot has no button: paintButtonRow skips it and buttonAt does not
// find it. The slots must agree with handleButtonClick, which knows a button by its index only.
juce::String UpdateModalOverlay::getButtonLabel (int index) const
{
    const bool standalone = processor.isStandalone();
    const juce::StringArray labels = [&]() -> juce::StringArray
    {
        switch (state)
        {
            case checking: return { "", "", "CLOSE" };
            case upToDate: return { "DONE", "", "" };
            case available: return { "DOWNLOAD & INSTALL", "OPEN IN BROWSER", "LATER" };
            case downloading: return { "", "BACKGROUND", "CANCEL" };
            case installerLaunched:
                // Only the standalone application can be quit from here. Inside a host the first
                // slot just closes the overlay.
                return standalone ? juce::StringArray { "QUIT OSTREL", "SHOW FILE", "CLOSE" }
                                  : juce::StringArray { "DONE", "SHOW FILE", "" };
            default: return { "RETRY", "OPEN " + webSiteHost().toUpperCase(), "CLOSE" };
        }
    }();
    return labels[index];
}

juce::String UpdateModalOverlay::getTitle() const
{
    auto& manager = processor.updateManager;
    switch (state)
    {
        case checking: return "Checking for Updates...";
        case upToDate: return "Silt Harbor Is Up to Date";
        case available: return "Silt Harbor " + manager.getLatestVersionLabel() + " Is Available";
        case downloading: return "Downloading Ostrel " + manager.getLatestVersionLabel() + "...";
        case installerLaunched: return "Installer Launched";
        default: return "Update Check Unavailable";
    }
}

juce::String UpdateModalOverlay::getBody() const
{
    switch (state)
    {
        case checking: return "Contacting " + releaseServiceHost() + " for the latest release manifest.";
        case upToDate: return "You are running the latest release (" + getInstalledVersionLabel() + ").";
        case available:
        {
            const auto notes = processor.updateManager.getReleaseNotes();
            // A release may come without notes, and the body would then be blank.
            return notes.isNotEmpty() ? notes : defaultReleaseNotes;
        }
        case downloading: return downloadProgressLine();
        case installerLaunched:
            return processor.isStandalone()
                       ? "The Ostrel Installer is now open. Quit Ostrel before finishing installation so the updated "
                         "app can replace this version cleanly."
                       : "The Ostrel Installer is now open. Once installation finishes, restart your DAW to load the "
                         "updated plugin.";
        default: return errorText.isNotEmpty() ? errorText : "Unable to connect to " + releaseServiceHost() + ".";
    }
}

juce::String UpdateModalOverlay::downloadProgressLine() const
{
    const auto& manager = processor.updateManager;
    // The progress is held at 0.99 until the file is final, so the line stays at 99% while the
    // installer is hashed and moved.
    const auto p = std::clamp (std::lround (manager.downloadProgress.load() * 100.0f), 0L, 100L);
    auto line = juce::String (p) + "%";
    const auto received = manager.bytesDownloaded.load();
    const auto total = manager.totalBytes.load();
    // Without an announced length the percentage stays at 0 during the transfer and only the
    // amount grows, as in "0%  (12.5 MB)".
    if (total > 0)
        line << "  (" << megabytes (received) << " MB / " << megabytes (total) << " MB)";
    else if (received > 0)
        line << "  (" << megabytes (received) << " MB)";
    return line;
}

//==============================================================================
void UpdateModalOverlay::present()
{
    // Made visible first, because a component that is not showing cannot take the keyboard focus.
    setVisible (true);
    toFront (true);
    grabKeyboardFocus();
    startTimerHz (timerHz);
}

void UpdateModalOverlay::openAndCheck()
{
    auto& manager = processor.updateManager;
    manager.reloadState();
    present();
    // A download may still be running after the overlay was closed. It is shown again instead of
    // starting a check, whose state would hide its progress.
    if (manager.downloading)
    {
        state = downloading;
        repaint();
        return;
    }

    state = checking;
    errorText.clear();
    repaint();
    // The overlay may be gone before the posted result arrives, and the SafePointer is null then.
    // The callback runs on the message thread, so it may set the state without a lock.
    manager.checkForUpdates ([safe = juce::Component::SafePointer<UpdateModalOverlay> (this)] (auto result)
    {
        if (safe == nullptr)
            return;
        auto& self = *safe;
        // A failed check does not hide a release that is already known: the error is shown only
        // when there is nothing to offer.
        if (result.ok)
        {
            self.state = result.updateAvailable ? available : upToDate;
        }
        else if (self.processor.updateManager.updateAvailable)
        {
            self.state = available; // a release known from the state file or an earlier check
        }
        else
        {
            self.errorText = result.error;
            self.state = unavailable;
        }
        self.repaint();
    });
}

void UpdateModalOverlay::showUpdateStatus()
{
    auto& manager = processor.updateManager;
    manager.reloadState();
    present();
    // Works from what is already known; the service is asked only when there is neither a running
    // download nor a known release. openAndCheck then sets the state itself.
    if (manager.downloading)
        state = downloading;
    else if (manager.updateAvailable)
        state = available;
    else
        openAndCheck();
    repaint();
}

void UpdateModalOverlay::beginDirectDownload()
{
    state = downloading;
    // Cleared so that an error from an earlier check is not taken for one of this download.
    errorText.clear();
    repaint();
    processor.updateManager.startInstallerDownload (
        [safe = juce::Component::SafePointer<UpdateModalOverlay> (this)] (auto result)
        {
            if (safe == nullptr)
                return;
            auto& self = *safe;
            // Cancelling is not an error, so no text is shown. After the CANCEL button the overlay
            // is normally hidden already, and closing it again changes nothing.
            if (result.cancelled)
            {
                self.close();
                return;
            }

            // The file is looked for once more, because the result was posted and the installer
            // could have been removed before it was delivered.
            if (result.ok && result.installerFile.existsAsFile())
            {
                self.installerFile = result.installerFile;
                // Only a file this download verified, of a kind this platform runs, is ever started; a failed
                // start is reported, not passed off as launched.
                const bool canStart = UpdateManager::canStartInstaller (self.installerFile);
                if (result.verified && canStart && launchInstaller (self.installerFile))
                {
                    self.state = installerLaunched;
                }
                else
                {
                    self.errorText = notStartedText (result.verified, canStart);
                    self.state = unavailable;
                }
            }
            else
            {
                self.errorText = result.error;
                self.state = unavailable;
            }
            // The overlay may have been closed with BACKGROUND, so the outcome brings it back. A
            // stopped timer stays off, as neither of the two end states is animated.
            self.setVisible (true);
            self.toFront (true);
            self.repaint();
        });
}

void UpdateModalOverlay::close()
{
    stopTimer();
    // Asked before hiding, since a hidden component loses the focus. The argument makes a focused
    // child count as well.
    const bool hadFocus = hasKeyboardFocus (true);
    setVisible (false);
    // Keys go back to the editor underneath.
    if (hadFocus)
        if (auto* parent = getParentComponent(); parent != nullptr && parent->isShowing())
            parent->grabKeyboardFocus();
}

void UpdateModalOverlay::openDownloadPage()
{
    const auto url = processor.updateManager.getDownloadUrl();
    // The address can come from a manifest, so it is checked against the current endpoints first.
    // If it is refused, nothing is opened.
    if (isAllowedAddress (url, UpdateEndpoints::current()))
        openWithDesktop (url);
}

// The index is a slot of getButtonLabel, and the two must be changed together. buttonAt passes on
// labelled slots only, so the indexes that a case leaves out are its empty ones.
void UpdateModalOverlay::handleButtonClick (int index)
{
    const bool standalone = processor.isStandalone();
    auto& manager = processor.updateManager;
    switch (state)
    {
        case checking:
            if (index == 2)
                close();
            break;
        case upToDate:
            if (index == 0)
                close();
            break;
        case downloading:
            if (index == 1)
                close(); // the download goes on in the background
            else if (index == 2)
            {
                // Returns at once, so closing does not wait for the worker; the cancelled result
                // arrives later in the download callback.
                manager.cancelInstallerDownload();
                close();
            }
            break;
        case installerLaunched:
            if (index == 0)
            {
                if (! standalone)
                    close();
                else if (auto* app = juce::JUCEApplicationBase::getInstance())
                    app->systemRequestedQuit(); // the application's guarded quit; the overlay stays
            }
            else if (index == 1)
            {
                // The file may have been moved or deleted since the start, and the click then does
                // nothing.
                if (installerFile.existsAsFile())
                    openWithDesktop (installerFile.getFullPathName());
            }
            else if (standalone)
                close();
            break;
        case available:
        default: // unavailable
            // Both states use their slots alike: 0 starts work and keeps the overlay open, 1 opens
            // the page and then closes, 2 only closes. That is why 1 and 2 share the close below.
            if (index == 0)
            {
                if (state == available)
                    beginDirectDownload();
                else
                    openAndCheck(); // RETRY
                break;
            }
            if (index == 1)
                openDownloadPage();
            close();
            break;
    }
}

//==============================================================================
int UpdateModalOverlay::buttonAt (juce::Point<float> p) const
{
    // The slots lie 10 apart and cannot overlap, so the first hit is the only one; -1 means that
    // no button was hit.
    for (int i = 0; i < numButtons; ++i)
        if (getButtonLabel (i).isNotEmpty() && inside (getButtonBounds (i), p))
            return i;
    return -1;
}

void UpdateModalOverlay::mouseMove (const juce::MouseEvent& e)
{
    const int hovered = buttonAt (e.position);
    // Mouse moves arrive far more often than the hovered button changes, and a full repaint draws
    // shadows and noise again.
    if (hovered != hoveredButton)
    {
        hoveredButton = hovered;
        repaint();
    }
}

void UpdateModalOverlay::mouseDown (const juce::MouseEvent& e)
{
    const int button = buttonAt (e.position);
    // A click beside the panel closes the overlay, except during a download, where a stray click
    // would hide the progress. A click on the panel between the buttons does nothing.
    if (button >= 0)
        handleButtonClick (button);
    else if (! inside (getPanelBounds(), e.position) && state != downloading)
        close();
}

bool UpdateModalOverlay::keyPressed (const juce::KeyPress& key)
{
    // Escape works in every state. During a download it acts like BACKGROUND, because close does
    // not cancel anything.
    if (key.getKeyCode() == juce::KeyPress::escapeKey)
        close();
    return true; // no key reaches the editor while the overlay has the focus
}

juce::Rectangle<int> UpdateModalOverlay::getProgressArea() const
{
    const auto panel = getPanelBounds();
    // Rounded outwards to whole pixels, so the edges of the moving bar are never left out of the
    // repaint.
    return juce::Rectangle<float> (panel.getX() + textInset, panel.getY() + progressAreaTop,
                                   panel.getWidth() - 2.0f * textInset, progressAreaHeight)
        .getSmallestIntegerContainer();
}

void UpdateModalOverlay::timerCallback()
{
    animationPhase += animationStep;
    // Subtracting instead of resetting to 0 keeps the remainder: 0.99 + 0.045 goes on at 0.035,
    // and the movement does not jump.
    if (animationPhase > 1.0f)
        animationPhase -= 1.0f;
    // Only the progress line and bar move between two steps.
    if (state == checking || state == downloading)
        repaint (getProgressArea());
}

//==============================================================================
void UpdateModalOverlay::paintProgressBar (juce::Graphics& g, juce::Rectangle<float> area, float progress) const
{
    const float radius = area.getHeight() / 2.0f;
    g.setColour (trackColour);
    g.fillRoundedRectangle (area, radius);
    g.setColour (trackOutline);
    // Inset by 0.4, half of the 0.8 line, so the stroke stays inside the area. The lower bounds
    // keep the size from going negative in a very small window.
    g.drawRoundedRectangle (area.getX() + 0.4f, area.getY() + 0.4f, std::max (area.getWidth() - 0.8f, 0.0f),
                            std::max (area.getHeight() - 0.8f, 0.0f), radius, 0.8f);

    float segment, offset;
    // A negative progress means that no amount is known, and a segment of 32 % swings from side to
    // side. With a width of 404 it is 129.28 wide and has 274.72 to move in: phase 0 puts it in
    // the middle, 0.25 at the right end and 0.75 at the left.
    if (progress < 0.0f)
    {
        segment = area.getWidth() * 0.32f;
        offset = (std::sin (animationPhase * juce::MathConstants<float>::twoPi) * 0.5f + 0.5f)
               * (area.getWidth() - segment);
        g.setColour (theme::accentLight.withAlpha (0.85f));
    }
    else
    {
        // At least 6 wide, so that a bar at 0 is still visible, and at most the width less a
        // margin of 1 on each side. With a width of 404, progress 0 gives 6, 0.5 gives 202 and 1
        // gives 402.
        segment = std::min (std::max (area.getWidth() * std::min (progress, 1.0f), 6.0f), area.getWidth() - 2.0f);
        offset = 1.0f;
        g.setColour (theme::accentLight);
    }
    g.fillRoundedRectangle (area.getX() + offset, area.getY() + 1.0f, segment, area.getHeight() - 2.0f,
                            (area.getHeight() - 2.0f) / 2.0f);
}

void UpdateModalOverlay::paintButtonRow (juce::Graphics& g, const juce::String& label0, const juce::String& label1,
                                         const juce::String& label2) const
{
    const juce::String* labels[numButtons] = { &label0, &label1, &label2 };
    for (int i = 0; i < numButtons; ++i)
    {
        if (labels[i]->isEmpty())
            continue;
        const auto r = getButtonBounds (i);
        // The first slot alone is highlighted. While checking or downloading it is empty, so no
        // button stands out then.
        const bool primary = i == 0;
        const bool hovered = i == hoveredButton;
        theme::drawGradientButton (g, r, primary, hovered, primary ? theme::accentLight : theme::textMuted,
                                   buttonCorner);
        g.setColour (primary ? juce::Colours::white : (hovered ? theme::textPrimary : theme::textSecondary));
        g.setFont (fontOf (9.6f, primary, 0.06f));
        g.drawText (*labels[i], r, juce::Justification::centred, false);
    }
}

void UpdateModalOverlay::paint (juce::Graphics& g)
{
    g.fillAll (dimColour);

    const auto panel = getPanelBounds();
    const float left = panel.getX(), top = panel.getY(), pw = panel.getWidth();
    juce::Path shape;
    shape.addRoundedRectangle (panel, panelCorner);
    // Both shadows come before the fill, which covers the part of them that lies under the panel.
    theme::drawDropShadow (g, shape, juce::Colour (0xf0000000), 32.0f, { 0.0f, 14.0f });
    theme::drawDropShadow (g, shape, juce::Colour (0x90000000), 8.0f, { 0.0f, 2.0f });
    g.setGradientFill (juce::ColourGradient (panelTop, 0.0f, top, panelBottom, 0.0f, top + panelHeight, false));
    g.fillPath (shape);
    theme::fillNoise (g, panel, noiseOpacity);
    g.setColour (outlineColour);
    // Inset by half of the 1 pixel line, so the outline does not reach past the panel's edge.
    g.drawRoundedRectangle (left + 0.5f, top + 0.5f, std::max (pw - 1.0f, 0.0f), panelHeight - 1.0f, panelCorner, 1.0f);

    const int x = (int) (left + textInset);
    const int width = (int) (pw - 2.0f * textInset);

    const bool lit = state == available || state == downloading;
    g.setColour (lit ? theme::accentLight : theme::textMuted);
    g.setFont (fontOf (9.4f, true, 0.14f));
    // fromUTF8 is needed because a plain char literal given to juce::String must be ASCII; the two
    // escaped bytes form a single middle dot.
    g.drawText (juce::String::fromUTF8 ("SILT HARBOR \xc2\xb7 OSTREL SOFTWARE UPDATE"),
                juce::Rectangle<float> ((float) x, top + 18.0f, (float) width, 14.0f), juce::Justification::centredLeft);
    g.setColour (theme::textDim);
    g.setFont (fontOf (9.2f, false, 0.04f));
    g.drawText ("Installed: " + getInstalledVersionLabel(),
                juce::Rectangle<float> ((float) x, top + 18.0f, (float) width, 14.0f), juce::Justification::centredRight);

    g.setColour (dividerColour);
    g.drawHorizontalLine ((int) (top + 38.0f), left + textInset, left + pw - textInset);

    // Title and body of the state: (title size, title y) and how the body is set.
    struct Layout
    {
        // The y values count from the panel's top, and a body has to end above the buttons at 150:
        // for the available state that is 78 + 54 = 132.
        float titleSize, titleY, bodySize, bodyY, bodyHeight;
        int maxLines; // 0: one centred line
        juce::Colour bodyColour;
    };
    const auto layoutFor = [] (int s) -> Layout
    {
        switch (s)
        {
            case checking: return { 14.5f, 52.0f, 11.2f, 78.0f, 18.0f, 0, theme::textMuted };
            case upToDate: return { 14.5f, 54.0f, 11.4f, 82.0f, 40.0f, 2, theme::textSecondary };
            case available: return { 14.5f, 50.0f, 11.2f, 78.0f, 54.0f, 3, theme::textSecondary };
            case downloading: return { 14.2f, 52.0f, 10.8f, 80.0f, 18.0f, 0, theme::textMuted };
            case installerLaunched: return { 14.5f, 50.0f, 11.2f, 78.0f, 54.0f, 3, theme::textSecondary };
            default: return { 14.2f, 50.0f, 11.2f, 78.0f, 54.0f, 3, theme::textSecondary };
        }
    };
    const auto l = layoutFor (state);

    g.setColour (theme::textPrimary);
    g.setFont (fontOf (l.titleSize, true, 0.04f));
    g.drawText (getTitle(), juce::Rectangle<float> ((float) x, top + l.titleY, (float) width, 22.0f),
                juce::Justification::centredLeft);

    g.setColour (l.bodyColour);
    g.setFont (theme::makeFont (l.bodySize, false));
    // Texts of unknown length, such as release notes, need the other branch: drawFittedText wraps
    // them to maxLines and shortens what still does not fit.
    if (l.maxLines == 0)
        g.drawText (getBody(), juce::Rectangle<float> ((float) x, top + l.bodyY, (float) width, l.bodyHeight),
                    juce::Justification::centredLeft);
    else
        g.drawFittedText (getBody(), x, (int) (top + l.bodyY), width, (int) l.bodyHeight, juce::Justification::topLeft,
                          l.maxLines);

    // A check has no measurable progress, so -1 selects the swinging segment. A download without
    // an announced length passes 0 and shows the shortest bar.
    if (state == checking)
        paintProgressBar (g, { left + textInset, top + 112.0f, pw - 2.0f * textInset, 7.0f }, -1.0f);
    else if (state == downloading)
        paintProgressBar (g, { left + textInset, top + 108.0f, pw - 2.0f * textInset, 8.0f },
                          processor.updateManager.downloadProgress.load());

    // The same labels decide in buttonAt what can be clicked, so what is painted and what reacts
    // stay in step.
    paintButtonRow (g, getButtonLabel (0), getButtonLabel (1), getButtonLabel (2));
}
} // namespace ostrel
