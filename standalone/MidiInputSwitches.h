#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <memory>

// The MIDI inputs the standalone program lists and switches. Message thread only.
namespace ostrel
{
// The system's MIDI input devices and their switches in a device manager. The product uses the system's devices;
// tests hand in a table of their own, since build machines have no MIDI devices.
class MidiInputSwitches
{
public:
    virtual ~MidiInputSwitches() = default;

    // The available devices, in the system's order.
    virtual juce::Array<juce::MidiDeviceInfo> availableDevices() = 0;
    virtual bool isEnabled (juce::AudioDeviceManager&, const juce::String& identifier) = 0;
    virtual void setEnabled (juce::AudioDeviceManager&, const juce::String& identifier, bool enabled) = 0;

    // juce::MidiInput's devices, switched in the device manager.
    static std::unique_ptr<MidiInputSwitches> systemDevices();
};

// The start rule: at a first start (no device state saved yet), when no available input is enabled, every one is
// switched on. At later starts the saved choices stand, so an input the user switched off stays off. True when it
// switched inputs on (the caller then saves the device state).
bool switchOnMidiInputsAtFirstStart (MidiInputSwitches&, juce::AudioDeviceManager&, bool firstStart);
} // namespace ostrel
