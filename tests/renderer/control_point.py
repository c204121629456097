"""A GUPnP control point: finds a renderer on INTERFACE, prints what it is and can do, and has it play URL."""
import sys

import gi

gi.require_version("GSSDP", "1.6")
gi.require_version("GUPnP", "1.6")
from gi.repository import GLib, GSSDP, GUPnP

interface, url = sys.argv[1:]
loop = GLib.MainLoop()
results = []


def finish(result):
    results.append(result)
    loop.quit()


def wait():
    loop.run()
    return results.pop()


context = GUPnP.Context.new_full(interface, None, 0, GSSDP.UDAVersion.VERSION_1_0)
point = GUPnP.ControlPoint.new(context, "urn:schemas-upnp-org:device:MediaRenderer:1")
point.connect("device-proxy-available", lambda _, device: finish(device))
point.set_active(True)
device = wait()
print(device.get_friendly_name(), device.get_manufacturer(), device.get_model_name(), device.get_presentation_url())
print(device.get_udn())

for service in sorted(device.list_services(), key=lambda service: service.get_id()):
    service.introspect_async(None, lambda source, result: finish(source.introspect_finish(result)))
    description = wait()
    print(service.get_id(), len(description.list_action_names()), len(description.list_state_variable_names()))

transport = device.get_service("urn:schemas-upnp-org:service:AVTransport:1")
didl = '<DIDL-Lite xmlns:dc="http://purl.org/dc/elements/1.1/"><item><dc:title>Red &amp; long</dc:title></item></DIDL-Lite>'
for name, arguments in [("SetAVTransportURI", {"CurrentURI": url, "CurrentURIMetaData": didl}), ("Play", {"Speed": "1"})]:
    action = GUPnP.ServiceProxyAction.new_from_list(name, ["InstanceID", *arguments], ["0", *arguments.values()])
    transport.call_action(action, None)
