#include "processor/MidiMappingEngine.h"

namespace ostrel
{
MidiMappingEngine::MidiMappingEngine() = default;
MidiMappingEngine::~MidiMappingEngine() = default;

// PLACEHOLDER: mapping engine lands with its own work.
void MidiMappingEngine::remapStemIndices (int, int) {}
void MidiMappingEngine::remapStemIndicesForInsert (int) {}
void MidiMappingEngine::remapStemIndicesForRemove (int) {}
} // namespace ostrel
