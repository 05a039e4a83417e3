#include "editor/panels/WaveformCanvas.h"

WaveformCanvas::WaveformCanvas (OstrelAudioProcessor& p) : processor (p)
{
}
