# find_package(Lumora): the targets Lumora::vesk, Lumora::vesk_source, Lumora::vesk_webout, Lumora::vesk_hlsout,
# Lumora::LMRCloud and Lumora::LMRNetworkSource, as far as they were built.
include(CMakeFindDependencyMacro)
find_dependency(Threads)
include(${CMAKE_CURRENT_LIST_DIR}/LumoraExports.cmake)
