// The parts of libvlccore in use. Its headers only compile after vlc_common.h.
#pragma once

#include <vlc_common.h>

#include <vlc_input.h>
#include <vlc_interface.h>
#include <vlc_modules.h>
#include <vlc_services_discovery.h>
