// The "color_select" page: the select view of the colour selection.
//
// "dialog_color_select,<r>,<g>,<b>,<a>,<reply template>,<option>[,<hide>]"
// sets the colour and how to answer; "dialog_color_select_visible,<0|1>"
// shows or hides the view. Dragging in the plane or a strip sends drag
// values; releasing, typing a number, a basic colour or a picked screen
// colour sends the colour as final (see ColourReplies). The option
// "no_alpha" leaves the alpha out of the answer; "no_alpha" and
// "no_transparent_dialog" offer no way to the transparent view. Every
// chosen colour is also handed to the "dialog" page's transparent view, and
// that view's colours come back as "dialog_color_select_color_transparent_back".

var kWindowId = 'color_select';
var kPickedAnswer = 'color_select_picked';

var kBasicColours = [
  '000000', '333333', '555555', '777777', '999999', 'bbbbbb', 'dddddd', 'ffffff',
  '7f0000', 'ff0000', 'ff7f7f', 'ff7f00', 'ffbf7f', 'ffff00', 'ffff9f', '7f7f00',
  '007f00', '00ff00', '9fff9f', '00ff7f', '007f7f', '00ffff', '9fffff', '007fff',
  '00007f', '0000ff', '9f9fff', '7f00ff', 'bf7fff', 'ff00ff', 'ff9fff', '7f007f'
];

var selection = {
  template: '',
  withAlpha: true,
  transparentAllowed: true,
  pickHides: false,
  colour: { r: 0, g: 0, b: 0, a: 255 },
  original: { r: 0, g: 0, b: 0, a: 255 },
  hsv: { h: 0, s: 0, v: 0 }
};

// ---------------------------------------------------------------------------
// Colour models

function RgbToHsv(c) {
  var r = c.r / 255, g = c.g / 255, b = c.b / 255;
  var max = Math.max(r, g, b), min = Math.min(r, g, b), d = max - min;
  var h = 0;
  if (d > 0) {
    if (max === r) h = ((g - b) / d + 6) % 6;
    else if (max === g) h = (b - r) / d + 2;
    else h = (r - g) / d + 4;
  }
  return { h: h * 60, s: max > 0 ? d / max : 0, v: max };
}

function HsvToRgb(hsv, a) {
  var h = (hsv.h % 360) / 60, s = hsv.s, v = hsv.v;
  var i = Math.floor(h), f = h - i;
  var p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
  var rgb = [[v, t, p], [q, v, p], [p, v, t], [p, q, v], [t, p, v], [v, p, q]][i % 6];
  return { r: Math.round(rgb[0] * 255), g: Math.round(rgb[1] * 255), b: Math.round(rgb[2] * 255), a: a };
}

// A new colour from numbers: the hue stays where the colour has none.
function SetColour(colour) {
  var hsv = RgbToHsv(colour);
  if (hsv.s === 0 || hsv.v === 0) hsv.h = selection.hsv.h;
  if (hsv.v === 0) hsv.s = selection.hsv.s;
  selection.hsv = hsv;
  selection.colour = colour;
}

// ---------------------------------------------------------------------------
// Drawing

function Draw() {
  var c = selection.colour, hsv = selection.hsv;
  document.getElementById('plane').style.background = 'hsl(' + hsv.h + ',100%,50%)';
  var mark = document.getElementById('plane-mark');
  mark.style.left = (hsv.s * 100) + '%';
  mark.style.top = ((1 - hsv.v) * 100) + '%';
  document.getElementById('hue-mark').style.top = (hsv.h / 360 * 100) + '%';
  document.getElementById('alpha-mark').style.top = ((1 - c.a / 255) * 100) + '%';
  document.getElementById('alpha-fill').style.background =
    'linear-gradient(to bottom, rgb(' + c.r + ',' + c.g + ',' + c.b + '), rgba(' + c.r + ',' + c.g + ',' + c.b + ',0))';
  document.getElementById('colour-old').style.background = CssColour(selection.original);
  document.getElementById('colour-new').style.background = CssColour(c);
  ['r', 'g', 'b', 'a'].forEach(function (k) {
    var input = document.getElementById('value-' + k);
    if (document.activeElement !== input) input.value = String(c[k]);
  });
  var hex = document.getElementById('value-hex');
  if (document.activeElement !== hex) hex.value = HexColour(c).substring(1);
  var swatches = document.querySelectorAll('#basic .swatch');
  for (var i = 0; i < swatches.length; ++i)
    swatches[i].classList.toggle('chosen', swatches[i].getAttribute('data-hex') === HexColour(c).substring(1));
}

function ShowOptions() {
  document.getElementById('alpha').style.display = selection.withAlpha ? '' : 'none';
  document.getElementById('row-a').style.display = selection.withAlpha ? '' : 'none';
  document.getElementById('to-transparent').style.display = selection.transparentAllowed ? '' : 'none';
}

// ---------------------------------------------------------------------------
// Answers

function Drag() {
  Draw();
  SendColour(selection.template, selection.colour, selection.withAlpha, false);
}

function Commit() {
  Draw();
  SendColour(selection.template, selection.colour, selection.withAlpha, true);
  if (selection.transparentAllowed) RelayToTransparentView();
}

function RelayToTransparentView() {
  var c = selection.colour;
  ShellCommand('#dialog_color_transparent_select_color_back;' + c.r + ';' + c.g + ';' + c.b + ';' + c.a);
}

// ---------------------------------------------------------------------------
// Input

// Pointer drags on an element: `place` maps the position (0..1 each way) to
// the colour; moves are drag values, the release is the final value.
function DragOn(id, place) {
  var element = document.getElementById(id);
  var dragging = false;
  function at(event) {
    var box = element.getBoundingClientRect();
    place(Math.max(0, Math.min(1, (event.clientX - box.left) / box.width)),
      Math.max(0, Math.min(1, (event.clientY - box.top) / box.height)));
  }
  element.addEventListener('pointerdown', function (event) {
    if (event.button !== 0) return;
    dragging = true;
    element.setPointerCapture(event.pointerId);
    at(event);
    Drag();
  });
  element.addEventListener('pointermove', function (event) {
    if (!dragging) return;
    at(event);
    Drag();
  });
  element.addEventListener('pointerup', function (event) {
    if (!dragging) return;
    dragging = false;
    at(event);
    Commit();
  });
}

function FromHsv() {
  selection.colour = HsvToRgb(selection.hsv, selection.colour.a);
}

function ConnectInputs() {
  DragOn('plane', function (x, y) { selection.hsv.s = x; selection.hsv.v = 1 - y; FromHsv(); });
  DragOn('hue', function (x, y) { selection.hsv.h = Math.min(y * 360, 359.999); FromHsv(); });
  DragOn('alpha', function (x, y) { selection.colour.a = Math.round((1 - y) * 255); });
  ['r', 'g', 'b', 'a'].forEach(function (k) {
    var input = document.getElementById('value-' + k);
    input.addEventListener('change', function () {
      var c = selection.colour;
      var next = { r: c.r, g: c.g, b: c.b, a: c.a };
      next[k] = ColourComponent(input.value, c[k]);
      SetColour(next);
      input.blur();
      Commit();
    });
  });
  var hex = document.getElementById('value-hex');
  hex.addEventListener('change', function () {
    var text = hex.value.replace(/^#/, '');
    if (/^[0-9a-fA-F]{6}$/.test(text)) {
      var n = parseInt(text, 16);
      SetColour({ r: n >> 16 & 255, g: n >> 8 & 255, b: n & 255, a: selection.colour.a });
      hex.blur();
      Commit();
    } else {
      hex.blur();
      Draw();
    }
  });
  document.getElementById('pick').addEventListener('click', function () {
    ShellCommand('pick_color;' + (selection.pickHides ? 'true' : 'false') + ';' + kPickedAnswer + ',;' + kWindowId);
  });
  document.getElementById('to-transparent').addEventListener('click', function () {
    RelayToTransparentView();
    ShellCommand('dialog_color_switch_to_transprent');
  });
  var basic = document.getElementById('basic');
  kBasicColours.forEach(function (hexText) {
    var swatch = document.createElement('span');
    swatch.className = 'swatch';
    swatch.style.background = '#' + hexText;
    swatch.setAttribute('data-hex', hexText);
    swatch.addEventListener('click', function () {
      var n = parseInt(hexText, 16);
      SetColour({ r: n >> 16 & 255, g: n >> 8 & 255, b: n & 255, a: selection.colour.a });
      Commit();
    });
    basic.appendChild(swatch);
  });
}

// ---------------------------------------------------------------------------
// Messages

function StartSelection(rest) {
  var fields = rest.split(',');
  var option = fields[5] || '';
  selection.template = fields[4] || '';
  selection.withAlpha = option !== 'no_alpha';
  selection.transparentAllowed = option !== 'no_alpha' && option !== 'no_transparent_dialog';
  selection.pickHides = parseInt(fields[6], 10) === 1;
  var colour = {
    r: ColourComponent(fields[0], 0), g: ColourComponent(fields[1], 0), b: ColourComponent(fields[2], 0),
    a: selection.withAlpha ? ColourComponent(fields[3], 255) : 255
  };
  selection.hsv = { h: 0, s: 0, v: 0 };
  SetColour(colour);
  selection.original = { r: colour.r, g: colour.g, b: colour.b, a: colour.a };
  ShowOptions();
  Draw();
}

function SetVisible(flag) {
  if (parseInt(flag, 10)) {
    ShowView('select');
    Draw();
    RequestViewSize(kWindowId, 'select');
  } else {
    ShowView('');
  }
}

// "<r>,<g>,<b>[,<a>]": a colour from elsewhere, with or without its alpha.
function TakeColour(rest) {
  var f = rest.split(',');
  var c = selection.colour;
  SetColour({
    r: ColourComponent(f[0], c.r), g: ColourComponent(f[1], c.g), b: ColourComponent(f[2], c.b),
    a: selection.withAlpha ? ColourComponent(f[3], c.a) : 255
  });
}

function DispatchKernelMessage(message) {
  var m = SplitMessage(message);
  switch (m.word) {
  case 'dialog_color_select': StartSelection(m.rest); return;
  case 'dialog_color_select_visible': SetVisible(m.rest); return;
  case 'dialog_color_select_color_transparent_back': TakeColour(m.rest); Draw(); return;
  case kPickedAnswer: TakeColour(m.rest); Commit(); return;
  case 'clear': ShowView(''); return;
  }
}

window.addEventListener('DOMContentLoaded', ConnectInputs);
StartKernelChannel(kWindowId, DispatchKernelMessage);
