#include "door/door_info.hpp"

DoorInfo doorInfo;
