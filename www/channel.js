// The page's end of the channel to the main program.
//
// The page host connects each page to its plug-in instance through a web
// channel. This script offers that connection as the object `plugin`:
// plugin.postMessage(text) sends a text to the main program, and "message"
// events (event.data) bring the main program's messages, each "<row>,<message>".
//
// StartKernelChannel(windowId, dispatch) does the rest of the protocol: once
// the page has loaded it sends "intialize;" followed by the window id, hands
// every message to dispatch(message) and then acknowledges the row with
// "kernel_command_finished;" followed by the row number.
(function () {
  var events = new EventTarget();
  var bridge = null;
  var waiting = [];

  window.plugin = {
    postMessage: function (text) {
      text = String(text);
      if (bridge) bridge.postMessage(text);
      else waiting.push(text);
    },
    addEventListener: function (type, listener) { events.addEventListener(type, listener); },
    removeEventListener: function (type, listener) { events.removeEventListener(type, listener); }
  };

  function connect() {
    new QWebChannel(qt.webChannelTransport, function (channel) {
      bridge = channel.objects.canvashell;
      bridge.message.connect(function (text) {
        events.dispatchEvent(new MessageEvent('message', { data: text }));
      });
      // Texts posted before the connection existed go out in their order.
      var queued = waiting;
      waiting = [];
      for (var i = 0; i < queued.length; ++i) bridge.postMessage(queued[i]);
    });
  }

  if (typeof QWebChannel === 'function' && window.qt && qt.webChannelTransport) connect();
  else console.error('channel.js: no web channel; the page is not shown by the page host');
})();

function StartKernelChannel(windowId, dispatch) {
  plugin.addEventListener('message', function (event) {
    var text = String(event.data);
    var comma = text.indexOf(',');
    var row = comma < 0 ? text : text.substring(0, comma);
    var message = comma < 0 ? '' : text.substring(comma + 1);
    try {
      dispatch(message);
    } catch (error) {
      console.error('dispatch of "' + message.substring(0, 80) + '" failed: ' + error);
    } finally {
      plugin.postMessage('kernel_command_finished;' + row);
    }
  });
  function announce() { plugin.postMessage('intialize;' + windowId); }
  if (document.readyState === 'complete') announce();
  else window.addEventListener('load', announce);
}
