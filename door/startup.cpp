/*
 * Gives both startup steps empty bodies, so calling them changes nothing.
 */
#include "door/startup.hpp"

void StartDoor() {}
void OpenComPort() {}
