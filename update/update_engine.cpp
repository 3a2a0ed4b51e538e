#include "update/update_engine.h"

// The list formats arrive with the file check; until then there is nothing
// to keep between launches.
void UpdateEngine::loadLocalLists(const std::string&) {}

void UpdateEngine::saveLocalLists(const std::string&) {}

UpdateEngine& updateEngine() {
    static UpdateEngine* engine = new UpdateEngine();
    return *engine;
}
