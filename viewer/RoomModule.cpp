/*
 * Loads the room module by its ModuleInfo and casts the untyped table it yields to RoomModule.
 */
#include "viewer/RoomModule.h"

const RoomModule* LoadRoomModule(std::string& problem)
{
    return static_cast<const RoomModule*>(LoadModule(kRoomModule, problem));
}
