// The standalone program's entry: JUCE's plug-in client supplies main() and creates this application.
#include "standalone/OstrelStandaloneApp.h"

START_JUCE_APPLICATION (ostrel::OstrelStandaloneApp)
