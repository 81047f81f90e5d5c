/*
 * Holds the current device without owning it: install replaces the pointer and never deletes the
 * old device.
 */
#include "device/device.h"

namespace device {

namespace {
AbsentDevice absent_device;
Device* current_device = &absent_device;
}  // namespace

Device& current() { return *current_device; }

void install(Device* device) { current_device = device ? device : &absent_device; }

}  // namespace device
