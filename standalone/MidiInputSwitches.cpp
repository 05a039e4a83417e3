/*
 * Forwards MIDI input queries and switches to JUCE, and applies the first-start rule through the
 * same interface, so the rule works with any implementation.
 */
#include "standalone/MidiInputSwitches.h"

namespace ostrel
{
namespace
{
class SystemMidiInputs final : public MidiInputSwitches
{
public:
    juce::Array<juce::MidiDeviceInfo> availableDevices() override { return juce::MidiInput::getAvailableDevices(); }

    bool isEnabled (juce::AudioDeviceManager& devices, const juce::String& identifier) override
    {
        return devices.isMidiInputDeviceEnabled (identifier);
    }

    void setEnabled (juce::AudioDeviceManager& devices, const juce::String& identifier, bool enabled) override
    {
        devices.setMidiInputDeviceEnabled (identifier, enabled);
    }
};
} // namespace

std::unique_ptr<MidiInputSwitches> MidiInputSwitches::systemDevices()
{
    return std::make_unique<SystemMidiInputs>();
}

bool switchOnMidiInputsAtFirstStart (MidiInputSwitches& inputs, juce::AudioDeviceManager& devices, bool firstStart)
{
    if (! firstStart)
        return false;

    const auto available = inputs.availableDevices();
    // Nothing was switched, so the caller is told there is nothing to save.
    if (available.isEmpty())
        return false;

    // This check has to finish before anything is switched on: in a single loop, the first input
    // enabled would look like an existing choice at the second.
    for (const auto& device : available)
        if (inputs.isEnabled (devices, device.identifier))
            return false;

    for (const auto& device : available)
        inputs.setEnabled (devices, device.identifier, true);
    return true;
}
} // namespace ostrel
