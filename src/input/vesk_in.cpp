/*
 * Passes the MP4 input's setup function and a run callback to the shared `connectorMain`.
 */
#include "connector_main.h"
#include "connectors.h"
#include "input/input_mp4.h"

int vesk_input_main(int argc, char **argv) {
  return Vesk::connectorMain(argc, argv, Vesk::InputMP4::init, [](Util::Config &config, JSON::Value &capa) {
    return Vesk::InputMP4(config, capa).run();
  });
}
