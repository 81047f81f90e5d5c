/*
 * Keeps one replaceable current device, never null.
 */
#include "console/device.h"

namespace console {

namespace {
AbsentDevice absent_device;
Device* current_device = &absent_device;
}  // namespace

Device& device() { return *current_device; }

// Not owned here; null restores the absent device.
void install_device(Device* device) { current_device = device ? device : &absent_device; }

}  // namespace console
