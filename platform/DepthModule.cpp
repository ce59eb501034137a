/*
 * Hands out the depth module's table through the shared module loader.
 */
#include "platform/DepthModule.h"

const DepthModuleTable* LoadDepthModule(std::string& problem)
{
    return static_cast<const DepthModuleTable*>(LoadModule(kDepthModule, problem));
}
