#pragma once

#include "editor/panels/cards/ControlCardsPanel.h"

#include "engine/StemTypes.h"

// One card of the module rack.
//
// STAND-IN: the card's identity and the flash counter the editor's timer runs down; widgets, header buttons,
// mouse handling and painting arrive with the rack module card.
class ControlCardsPanel::RackModuleCard : public juce::Component
{
public:
    RackModuleCard (ControlCardsPanel& owner, int moduleIndex, ostrel::RackModuleType type);

    void rebuildWidgets() {}

    ControlCardsPanel& owner;
    int moduleIndex = 0;
    ostrel::RackModuleType moduleType = ostrel::GrainEngine;
    int flashCounter = 0; // set to 14 by a module randomize; the editor's timer counts it down

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RackModuleCard)
};
