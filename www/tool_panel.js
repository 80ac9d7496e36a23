// The tool panel of the "tool" page: shows the panel texts that the main
// program sends and sends back the commands of its controls.
//
// A panel text is "<html>" + kSeparator + "<script lines>". The HTML goes into
// #panel_area; each hidden icon span in it ("This is an icon span;" and 13
// fields separated by ";") becomes an icon button. The script part is a list
// of calls "Name(arg,...);" that turn empty placeholder spans into controls.
// It is parsed here, not evaluated: only the functions of kPanelFunctions can
// be called, and an argument is a number, a quoted text, true/false/null, or
// a bare word naming the element with that id.
//
// Commands: a command ending in ";" gets the control's value(s), each followed
// by ";"; dragged controls add the final-value flag: 0 while dragging, 1 when
// the user lets go. Numbers use "." as the decimal point. Every text goes to
// the main program through ShellCommand.
//
// Runs on the page's only thread.

var kSeparator = '\r\n(====The above is html content and the following is html command====)\r\n';
var kIconSpanPrefix = 'This is an icon span;';

var gLanguage = 'en-us';

// Page-own captions (the main program's texts come translated already).
var kPageTexts = {
  'Color': '颜色', 'Bright': '明暗', 'Hue': '色相', 'Dye': '染色', 'Transparent': '透明',
  'Plain top': '普通顶', 'Light top': '光照顶', 'Transparency': '透明度',
  'New folder': '新建文件夹', 'Delete': '删除', 'Rename': '重命名'
};
function PageText(key) {
  return gLanguage === 'zh-cn' && kPageTexts[key] ? kPageTexts[key] : key;
}

// ---------------------------------------------------------------------------
// Texts and numbers.

function ShellCommand(text) {
  plugin.postMessage(String(text));
}

// The main program's escaping: units above 255 become "%u" and four
// lower-case hex digits, other units outside A-Z a-z 0-9 * + - . / @ _ become
// "%" and two lower-case hex digits.
function EscapeText(text) {
  var out = '';
  for (var i = 0; i < text.length; ++i) {
    var unit = text.charCodeAt(i);
    if (unit > 255) {
      out += '%u' + ('000' + unit.toString(16)).slice(-4);
    } else if (/[A-Za-z0-9*+\-.\/@_]/.test(text.charAt(i))) {
      out += text.charAt(i);
    } else {
      out += '%' + ('0' + unit.toString(16)).slice(-2);
    }
  }
  return out;
}

function UnescapeText(text) {
  return text.replace(/%u([0-9a-fA-F]{4})|%([0-9a-fA-F]{2})/g, function (all, wide, narrow) {
    return String.fromCharCode(parseInt(wide || narrow, 16));
  });
}

// A number for a command: "." as decimal point, no exponent, no trailing noise.
function FormatNumber(value) {
  if (!isFinite(value)) value = 0;
  var text = Number(value).toFixed(6);
  if (text.indexOf('.') >= 0) text = text.replace(/0+$/, '').replace(/\.$/, '');
  return text === '-0' ? '0' : text;
}

function Clamp(value, low, high) {
  return Math.min(high, Math.max(low, value));
}

// Sends a control's command with its values: a command that does not end in
// ";" is sent unchanged.
function SendValues(command, values, flag) {
  if (!command) return;
  if (command.charAt(command.length - 1) !== ';') {
    ShellCommand(command);
    return;
  }
  var text = command;
  for (var i = 0; i < values.length; ++i) text += values[i] + ';';
  if (flag !== undefined) text += flag + ';';
  ShellCommand(text);
}

// ---------------------------------------------------------------------------
// Safe HTML for captions that may carry a little markup (the point icon's
// coordinates): only span, div, br, b, i and the style attribute survive.

var kCaptionTags = { SPAN: 1, DIV: 1, BR: 1, B: 1, I: 1 };

function SafeCaption(html) {
  var holder = document.createElement('template');
  holder.innerHTML = html;
  CleanNode(holder.content);
  var out = document.createElement('span');
  out.appendChild(holder.content);
  return out;
}

function CleanNode(node) {
  var children = Array.prototype.slice.call(node.childNodes);
  for (var i = 0; i < children.length; ++i) {
    var child = children[i];
    if (child.nodeType === Node.TEXT_NODE) continue;
    if (child.nodeType !== Node.ELEMENT_NODE || !kCaptionTags[child.tagName]) {
      node.replaceChild(document.createTextNode(child.textContent || ''), child);
      continue;
    }
    var attributes = Array.prototype.slice.call(child.attributes);
    for (var a = 0; a < attributes.length; ++a) {
      if (attributes[a].name !== 'style') child.removeAttribute(attributes[a].name);
    }
    CleanNode(child);
  }
}

// ---------------------------------------------------------------------------
// The panel.

// A panel that arrives while the user drags one of the panel's controls
// waits until the control is let go: putting the new content in at once would
// take the control away from under the pointer, and with it the drag's final
// value. Only the newest waiting panel is kept. The final value makes the
// main program send a newer panel; the waiting one, built from a value of
// the drag, is shown only when none comes within kHeldPanelMs.
var kHeldPanelMs = 400;
var gPanelHold = { dragging: false, waiting: null, timer: null };

// Whether a name is being edited: a rename field has the focus. A panel or a
// tree that arrives meanwhile waits until the edit ends: the program answers
// the double click's clicks with the panel and the tree anew, which would take
// the field away. Read from the page, so that a field gone without ending its
// edit holds nothing back.
function RenameOpen() {
  var active = document.activeElement;
  return active !== null && active.tagName === 'INPUT' && active.className === 'rename';
}

// The panel and the tree that waited for an edit, shown now.
function RenameEnded() {
  var waiting = gPanelHold.waiting;
  if (waiting !== null && !gPanelHold.dragging) ShowPanel(waiting);
  TreeRenameEnded();
}

function BeginControlDrag() {
  gPanelHold.dragging = true;
}

function EndControlDrag() {
  gPanelHold.dragging = false;
  if (gPanelHold.waiting === null) return;
  gPanelHold.timer = setTimeout(function () {
    gPanelHold.timer = null;
    var waiting = gPanelHold.waiting;
    if (waiting !== null && !gPanelHold.dragging) ShowPanel(waiting);
  }, kHeldPanelMs);
}

function ShowPanel(text) {
  if (gPanelHold.dragging || RenameOpen()) {
    gPanelHold.waiting = text;
    return;
  }
  if (gPanelHold.timer !== null) clearTimeout(gPanelHold.timer);
  gPanelHold.timer = null;
  gPanelHold.waiting = null;
  var cut = text.indexOf(kSeparator);
  var html = cut < 0 ? text : text.substring(0, cut);
  var script = cut < 0 ? '' : text.substring(cut + kSeparator.length);
  var area = document.getElementById('panel_area');
  var scroll = window.scrollY;
  TreeBeginPanel();
  area.innerHTML = html;
  BuildIconSpans(area);
  RunPanelScript(script);
  TreeEndPanel();
  window.scrollTo(0, scroll);
}

function BuildIconSpans(area) {
  var spans = area.querySelectorAll('span');
  for (var i = 0; i < spans.length; ++i) {
    var span = spans[i];
    if (span.childElementCount !== 0) continue;
    var text = span.textContent;
    if (text.lastIndexOf(kIconSpanPrefix, 0) !== 0) continue;
    var fields = text.substring(kIconSpanPrefix.length).split(';');
    if (fields.length < 13) {
      console.error('an icon span with ' + fields.length + ' fields');
      continue;
    }
    span.parentNode.replaceChild(MakeIcon(fields), span);
  }
}

var kLabelPositions = { left: 1, right: 1, top: 1, bottom: 1, title: 1 };

// The 13 fields: image, label, command, (empty), image width, image height,
// label position, highlighted, disabled, cell width, cell height, rename id,
// rename command.
function MakeIcon(fields) {
  var image = UnescapeText(fields[0]);
  var label = UnescapeText(fields[1]);
  var command = UnescapeText(fields[2]);
  var imageWidth = parseInt(fields[4], 10);
  var imageHeight = parseInt(fields[5], 10);
  var position = kLabelPositions[fields[6]] ? fields[6] : 'bottom';
  var highlighted = fields[7] === '1';
  var disabled = fields[8] === '1';
  var cellWidth = parseInt(fields[9], 10);
  var cellHeight = parseInt(fields[10], 10);
  var renameId = UnescapeText(fields[11]);
  var renameCommand = UnescapeText(fields[12]);

  var cell = document.createElement('span');
  cell.className = 'icon label_' + position + (highlighted ? ' current' : '') + (disabled ? ' disabled' : '') +
                   (command ? '' : ' no_command');
  if (cellWidth > 0) {
    cell.style.width = cellWidth + 'px';
    cell.style.maxWidth = cellWidth + 'px';
    cell.style.minWidth = '0';
  }
  if (cellHeight > 0) cell.style.height = cellHeight + 'px';
  if (cellWidth > 0 && cellWidth < 40) cell.className += ' tight';

  var picture = null;
  if (image) {
    picture = document.createElement('img');
    picture.src = image;
    picture.draggable = false;
    picture.style.width = (imageWidth > 0 ? imageWidth : 32) + 'px';
    picture.style.height = (imageHeight > 0 ? imageHeight : 32) + 'px';
    picture.onerror = function () { this.onerror = null; this.src = 'bad_block.png'; };
  }
  var caption = SafeCaption(label);
  caption.className = 'icon_label';
  if (position === 'title' || !label) {
    if (label) cell.title = caption.textContent;
    if (picture) cell.appendChild(picture);
  } else if (position === 'left' || position === 'top') {
    cell.appendChild(caption);
    if (position === 'top') cell.appendChild(document.createElement('br'));
    if (picture) cell.appendChild(picture);
  } else {
    if (picture) cell.appendChild(picture);
    if (position === 'bottom' && picture) cell.appendChild(document.createElement('br'));
    cell.appendChild(caption);
  }

  if (!disabled && command) {
    cell.addEventListener('click', function (event) {
      if (event.target.tagName === 'INPUT') return;
      ShellCommand(command);
    });
  }
  if (!disabled && renameId && renameCommand) {
    caption.title = PageText('Rename');
    caption.addEventListener('dblclick', function (event) {
      event.stopPropagation();
      StartRename(caption, renameId, label, function (name) {
        ShellCommand(renameCommand + EscapeText(name) + ';');
      });
    });
  }
  return cell;
}

// Replaces `caption` by a text field; Enter sends the new name, Escape or
// leaving the field without a change restores the caption. A field left
// empty restores it too: a nameless row or icon has no caption left to
// double-click. Once the caption is back, what waited for the edit is shown.
function StartRename(caption, id, oldName, send) {
  var field = document.createElement('input');
  field.type = 'text';
  field.className = 'rename';
  field.id = id;
  field.value = oldName;
  var done = false;
  function finish(accept) {
    if (done) return;
    done = true;
    var name = field.value;
    if (field.parentNode) field.parentNode.replaceChild(caption, field);
    if (accept && name !== oldName && name !== '') send(name);
    RenameEnded();
  }
  field.addEventListener('keydown', function (event) {
    event.stopPropagation();
    if (event.key === 'Enter') finish(true);
    else if (event.key === 'Escape') finish(false);
  });
  field.addEventListener('blur', function () { finish(true); });
  field.addEventListener('click', function (event) { event.stopPropagation(); });
  caption.parentNode.replaceChild(field, caption);
  field.focus();
  field.select();
}

// ---------------------------------------------------------------------------
// The script part.

var kPanelFunctions = {
  ShowWidthSlider: 1, ShowWidthZoomSlider: 1, ShowPeakPositionSlider: 1, ShowAsymmetricWidthSlider: 1,
  ShowCheckbox: 1, ShowIconSlider: 1, ShowAspectRatio: 1, ShowExportSizeSlider: 1, ShowWeightSlider: 1,
  HtmlAddColor: 1, ShowBlockTypeDropList: 1, SetBright: 1, SetHue: 1, ShowGradientDropList: 1,
  ShowHighlightPower: 1, ShowTopTypeDropList: 1, ShowTopPositionSelect: 1, ShowDispersedSlider: 1,
  TreeCommand: 1
};

function RunPanelScript(script) {
  var calls;
  try {
    calls = ParseScript(script);
  } catch (error) {
    console.error('panel script: ' + error);
    return;
  }
  for (var i = 0; i < calls.length; ++i) {
    var call = calls[i];
    if (!kPanelFunctions[call.name]) {
      console.error('panel script: unknown function ' + call.name);
      continue;
    }
    try {
      window[call.name].apply(null, call.args);
    } catch (error) {
      console.error('panel script: ' + call.name + ' failed: ' + error);
    }
  }
}

// Parses "Name(arg, ...);" calls. A bare word argument is the element with
// that id (or null when the page has none).
function ParseScript(text) {
  var calls = [];
  var at = 0;
  function skipSpace() {
    while (at < text.length && /\s/.test(text.charAt(at))) ++at;
  }
  function word() {
    var match = /^[A-Za-z_$][A-Za-z0-9_$]*/.exec(text.substring(at, at + 400));
    if (!match) throw 'a name expected at ' + at;
    at += match[0].length;
    return match[0];
  }
  function quoted() {
    var quote = text.charAt(at++);
    var out = '';
    while (at < text.length) {
      var c = text.charAt(at++);
      if (c === quote) return out;
      if (c !== '\\') {
        out += c;
        continue;
      }
      var e = text.charAt(at++);
      if (e === 'n') out += '\n';
      else if (e === 'r') out += '\r';
      else if (e === 't') out += '\t';
      else if (e === 'u') {
        out += String.fromCharCode(parseInt(text.substring(at, at + 4), 16));
        at += 4;
      } else out += e;
    }
    throw 'an unterminated text';
  }
  function argument() {
    skipSpace();
    var c = text.charAt(at);
    if (c === '"' || c === "'") return quoted();
    var number = /^[-+]?(\d+\.?\d*|\.\d+)([eE][-+]?\d+)?/.exec(text.substring(at, at + 64));
    if (number) {
      at += number[0].length;
      return parseFloat(number[0]);
    }
    var name = word();
    if (name === 'true') return true;
    if (name === 'false') return false;
    if (name === 'null' || name === 'undefined') return null;
    var element = document.getElementById(name);
    if (!element) console.error('panel script: no element ' + name);
    return element;
  }
  for (;;) {
    skipSpace();
    if (at >= text.length) break;
    if (text.charAt(at) === ';') {
      ++at;
      continue;
    }
    var name = word();
    skipSpace();
    if (text.charAt(at) !== '(') throw '"(" expected after ' + name;
    ++at;
    var args = [];
    skipSpace();
    if (text.charAt(at) === ')') ++at;
    else {
      for (;;) {
        args.push(argument());
        skipSpace();
        var c = text.charAt(at++);
        if (c === ')') break;
        if (c !== ',') throw '"," expected in ' + name;
      }
    }
    calls.push({ name: name, args: args });
  }
  return calls;
}

// ---------------------------------------------------------------------------
// A horizontal drag area: calls change(fraction 0..1, final) on press, on
// every move while the button is held and once more with final set on
// release (or when the page takes the pointer away). Panels that arrive
// meanwhile wait for the release.

function Draggable(element, change, disabled) {
  if (disabled) return;
  var active = false;
  var last = 0;
  function fraction(event) {
    // A lost capture carries no usable position: the last one stands.
    if (event.type === 'lostpointercapture') return last;
    var box = element.getBoundingClientRect();
    var inset = element.dragInset || 0;
    last = Clamp((event.clientX - box.left - inset) / Math.max(1, box.width - 2 * inset), 0, 1);
    return last;
  }
  element.addEventListener('pointerdown', function (event) {
    if (event.button !== 0) return;
    active = true;
    BeginControlDrag();
    element.setPointerCapture(event.pointerId);
    element.classList.add('dragging');
    change(fraction(event), false, event);
    event.preventDefault();
  });
  element.addEventListener('pointermove', function (event) {
    if (active) change(fraction(event), false, event);
  });
  function release(event) {
    if (!active) return;
    active = false;
    element.classList.remove('dragging');
    change(fraction(event), true, event);
    EndControlDrag();
  }
  element.addEventListener('pointerup', release);
  element.addEventListener('pointercancel', release);
  element.addEventListener('lostpointercapture', release);
}

// A labelled slider control in `holder`: low..high, with `format` for the
// value shown beside it. send(value, final) is called while dragging.
function MakeSlider(holder, caption, value, low, high, disabled, show, send) {
  if (!holder) return null;
  holder.innerHTML = '';
  var box = document.createElement('span');
  box.className = 'control' + (disabled ? ' disabled' : '');
  var slider = document.createElement('span');
  slider.className = 'slider';
  slider.dragInset = 6;
  var track = document.createElement('span');
  track.className = 'track';
  var fill = document.createElement('span');
  fill.className = 'fill';
  var knob = document.createElement('span');
  knob.className = 'knob';
  slider.appendChild(track);
  slider.appendChild(fill);
  slider.appendChild(knob);
  var shown = document.createElement('span');
  shown.className = 'value';
  box.appendChild(slider);
  box.appendChild(shown);
  if (caption) {
    var text = document.createElement('div');
    text.className = 'caption';
    text.textContent = caption;
    box.appendChild(text);
  }
  holder.appendChild(box);
  function place(v) {
    var f = Clamp((v - low) / (high - low), 0, 1);
    knob.style.left = 'calc(6px + (100% - 12px) * ' + f + ')';
    fill.style.width = 'calc((100% - 12px) * ' + f + ')';
    shown.textContent = show(v);
  }
  place(value);
  Draggable(slider, function (f, final) {
    var v = low + f * (high - low);
    v = send(v, final);
    place(v);
  }, disabled);
  return box;
}

function TwoDigits(v) {
  return Number(v).toFixed(2);
}

// Slider values from 0 to 1.
function ShowUnitSlider(value, element, label, command, disabled, low, high) {
  MakeSlider(element, label, Number(value), low, high, !!disabled, TwoDigits, function (v, final) {
    SendValues(command, [FormatNumber(v)], final ? 1 : 0);
    return v;
  });
}

function ShowWidthSlider(value, element, label, command, disabled) {
  ShowUnitSlider(value, element, label, command, disabled, 0, 1);
}

function ShowPeakPositionSlider(value, element, label, command, disabled) {
  ShowUnitSlider(value, element, label, command, disabled, 0, 1);
}

function ShowAsymmetricWidthSlider(value, element, label, command, disabled) {
  ShowUnitSlider(value, element, label, command, disabled, 0, 1);
}

// The zoom slider rests in the middle (factor 1). A drag first asks the main
// program to keep the widths it starts from, sends the factor while dragging
// and on release, then lets the main program forget the kept widths and
// returns to the middle. The keep and forget texts go without the leading
// "#", so that no later drag text can take their place in the channel.
function ShowWidthZoomSlider(element, label, command, disabled) {
  var started = false;
  var plain = command.charAt(0) === '#' ? command.substring(1) : command;
  return MakeSlider(element, label, 0.5, 0, 1, !!disabled, function (v) {
    return v <= 0.5 ? '×' + (v * 4 / 3 + 1 / 3).toFixed(2) : '×' + ((v - 0.5) * 4 + 1).toFixed(2);
  }, function (v, final) {
    if (!started) {
      started = true;
      SendValues(plain, ['0.5'], 'save_original_data');
    }
    SendValues(command, [FormatNumber(v)], final ? 1 : 0);
    if (!final) return v;
    SendValues(plain, ['0.5'], 'clear_original_data');
    started = false;
    return 0.5;
  });
}

// Integer slider (min..max).
function ShowDispersedSlider(value, element, label, command, low, high) {
  if (!(high > low)) high = low + 1;
  MakeSlider(element, label, value, low, high, false, function (v) { return String(Math.round(v)); },
             function (v, final) {
               var n = Math.round(v);
               SendValues(command, [String(n)], final ? 1 : 0);
               return n;
             });
}

// Empties a placeholder and puts a new box of the given class into it.
function NewBox(element, tag, className, disabled) {
  element.innerHTML = '';
  var box = document.createElement(tag);
  box.className = className + (disabled ? ' disabled' : '');
  element.appendChild(box);
  return box;
}

// The three pictures: at 0, at 1 and at the current value.
function ShowIconSlider(element, label, value, image0, image1, imageNow, command, disabled) {
  if (!element) return;
  var box = NewBox(element, 'span', 'control icon_slider', disabled);
  var pictures = document.createElement('div');
  pictures.className = 'pictures';
  [image0, imageNow, image1].forEach(function (source, index) {
    var picture = document.createElement('img');
    picture.src = source || 'empty.png';
    picture.className = index === 1 ? 'current' : 'end';
    picture.draggable = false;
    picture.onerror = function () { this.onerror = null; this.src = 'empty.png'; };
    pictures.appendChild(picture);
  });
  box.appendChild(pictures);
  var holder = document.createElement('span');
  box.appendChild(holder);
  var slider = MakeSlider(holder, label, Number(value), 0, 1, !!disabled, TwoDigits, function (v, final) {
    SendValues(command, [FormatNumber(v)], final ? 1 : 0);
    return v;
  });
  if (slider) {
    slider.style.margin = '0';
    slider.querySelector('.slider').style.width = '150px';
  }
}

// The canvas aspect ratio (height / width), 0.25 to 4 on a logarithmic scale,
// with a small picture of the canvas.
function ShowAspectRatio(value, element, label, command, disabled) {
  if (!element) return;
  element.innerHTML = '';
  var frame = document.createElement('span');
  frame.style.cssText = 'display:inline-block;width:44px;height:44px;position:relative;vertical-align:top;margin:2px 6px;';
  var canvasPicture = document.createElement('span');
  canvasPicture.style.cssText = 'position:absolute;border:1px solid #2b3340;background:#ffffff;box-sizing:border-box;';
  frame.appendChild(canvasPicture);
  function draw(ratio) {
    var w = ratio <= 1 ? 40 : 40 / ratio;
    var h = ratio <= 1 ? 40 * ratio : 40;
    canvasPicture.style.width = w + 'px';
    canvasPicture.style.height = h + 'px';
    canvasPicture.style.left = (22 - w / 2) + 'px';
    canvasPicture.style.top = (22 - h / 2) + 'px';
  }
  var holder = document.createElement('span');
  element.appendChild(frame);
  element.appendChild(holder);
  var low = Math.log(0.25), high = Math.log(4);
  draw(value);
  MakeSlider(holder, label, Math.log(Math.max(0.01, value)), low, high, !!disabled, function (v) {
    return Math.exp(v).toFixed(3);
  }, function (v, final) {
    var ratio = Math.exp(v);
    draw(ratio);
    SendValues(command, [FormatNumber(ratio)], final ? 1 : 0);
    return v;
  });
}

// The export size in pixels (the longer side), 64 to 4096 (the largest export) on a logarithmic
// scale; the shown text gives both sides from the aspect ratio.
function ShowExportSizeSlider(size, element, label, command, aspect) {
  var low = Math.log(64), high = Math.log(4096);
  function sides(n) {
    var ratio = aspect > 0 ? aspect : 1;
    var w = ratio <= 1 ? n : Math.round(n / ratio);
    var h = ratio <= 1 ? Math.round(n * ratio) : n;
    return w + ' × ' + h;
  }
  var box = MakeSlider(element, label, Math.log(Math.max(1, size)), low, high, false, function (v) {
    return sides(Math.round(Math.exp(v)));
  }, function (v, final) {
    var n = Math.round(Math.exp(v));
    SendValues(command, [String(n)], final ? 1 : 0);
    return Math.log(n);
  });
  if (box) box.querySelector('.slider').style.width = '150px';
}

function ShowCheckbox(element, label, checked, command, disabled) {
  if (!element) return;
  var box = NewBox(element, 'label', 'checkbox', disabled);
  var tick = document.createElement('input');
  tick.type = 'checkbox';
  tick.checked = !!checked;
  tick.disabled = !!disabled;
  box.appendChild(tick);
  box.appendChild(document.createTextNode(label || ''));
  tick.addEventListener('change', function () {
    SendValues(command, [tick.checked ? '1' : '0']);
  });
}

// A gradient bar between two colours with a marker at the value.
function MakeGradientSlider(element, width, height, background, value, disabled, send) {
  var bar = document.createElement('span');
  bar.className = 'gradient_slider' + (disabled ? ' disabled' : '');
  bar.style.width = width + 'px';
  bar.style.height = height + 'px';
  var shade = document.createElement('span');
  shade.className = 'shade';
  shade.style.background = background;
  var marker = document.createElement('span');
  marker.className = 'marker';
  bar.appendChild(shade);
  bar.appendChild(marker);
  element.appendChild(bar);
  function place(v) { marker.style.left = (Clamp(v, 0, 1) * 100) + '%'; }
  place(value);
  Draggable(bar, function (f, final) {
    place(f);
    send(f, final);
  }, disabled);
  return bar;
}

function Rgba(r, g, b, a) {
  return 'rgba(' + r + ',' + g + ',' + b + ',' + (a / 255).toFixed(3) + ')';
}

function ShowWeightSlider(r1, g1, b1, a1, r2, g2, b2, a2, value, element, command, disabled) {
  if (!element) return;
  element.innerHTML = '';
  var width = parseInt(element.style.width, 10) || 70;
  var height = parseInt(element.style.height, 10) || 20;
  var background = 'linear-gradient(to right, ' + Rgba(r1, g1, b1, a1) + ', ' + Rgba(r2, g2, b2, a2) + ')';
  MakeGradientSlider(element, width, height, background, Number(value), !!disabled || !command,
                     function (f, final) {
                       SendValues(command, [FormatNumber(f)], final ? 1 : 0);
                     });
}

// The colour swatch: its click sends the ShellCommand call of `attribute`
// (an escaped onclick attribute) to open the colour dialog.
function HtmlAddColor(element, label, r, g, b, a, width, height, unused, attribute, disabled) {
  if (!element) return;
  var box = NewBox(element, 'span', 'swatch_box', false);
  var swatch = document.createElement('span');
  swatch.className = 'swatch' + (disabled ? ' disabled' : '');
  swatch.style.width = width + 'px';
  swatch.style.height = height + 'px';
  var paint = document.createElement('span');
  paint.className = 'paint';
  paint.style.background = Rgba(r, g, b, a);
  swatch.appendChild(paint);
  box.appendChild(swatch);
  if (label && label !== 'NULL') {
    var caption = document.createElement('div');
    caption.className = 'caption';
    caption.textContent = label;
    box.appendChild(caption);
  }
  var match = /ShellCommand\('([^']*)'\)/.exec(UnescapeText(attribute || ''));
  if (!disabled && match) {
    var command = match[1];
    swatch.addEventListener('click', function () { ShellCommand(command); });
  }
}

function MakeSelect(element, choices, current, disabled, send) {
  if (!element) return;
  var box = NewBox(element, 'span', 'drop_list', false);
  var list = document.createElement('select');
  list.disabled = !!disabled;
  choices.forEach(function (text, index) {
    var option = document.createElement('option');
    option.value = String(index);
    option.textContent = text;
    if (index === current) option.selected = true;
    list.appendChild(option);
  });
  list.addEventListener('change', function () { send(list.value); });
  box.appendChild(list);
}

// Colour types 0 to 4.
function ShowBlockTypeDropList(element, type, command, disabled) {
  MakeSelect(element, ['Color', 'Bright', 'Hue', 'Dye', 'Transparent'].map(PageText), Number(type), disabled,
             function (value) { SendValues(command, [value]); });
}

function ShowTopTypeDropList(element, type, command, disabled) {
  MakeSelect(element, ['Plain top', 'Light top'].map(PageText), Number(type), disabled,
             function (value) { SendValues(command, [value]); });
}

// The easing curves of the gradient types, drawn from 1 at the left to 0 at
// the right.
function EaseCurve(type, t, power) {
  var pi = Math.PI;
  switch (type) {
  case 0: return 1 - t;
  case 1: return Math.cos(t * pi * 0.5);
  case 2: return Math.cos(Math.asin(t) / (pi / 2) * pi * 0.5);
  case 3: return Math.cos(Math.asin(Math.asin(t) / (pi / 2)) / (pi / 2) * pi * 0.5);
  case 4: return Math.exp(-t * t * power) - Math.exp(-power);
  case 5: return (Math.cos(t * pi) + 1) * 0.5;
  }
  return t;
}

function DrawEase(canvas, type, power, color) {
  var context = canvas.getContext('2d');
  var w = canvas.width, h = canvas.height;
  context.clearRect(0, 0, w, h);
  var top = type === 4 ? Math.max(1e-6, EaseCurve(4, 0, power)) : 1;
  context.beginPath();
  for (var x = 0; x <= w - 4; ++x) {
    var v = EaseCurve(type, x / (w - 4), power) / top;
    var y = 2 + (1 - v) * (h - 4);
    if (x === 0) context.moveTo(x + 2, y);
    else context.lineTo(x + 2, y);
  }
  context.lineTo(w - 2, h - 2);
  context.lineTo(2, h - 2);
  context.closePath();
  context.fillStyle = color;
  context.fill();
}

// Gradient types 0 to 5, each shown as its curve. `type` arrives as a text.
function ShowGradientDropList(element, type, command, index, disabled) {
  if (!element) return;
  var current = parseInt(type, 10);
  var box = NewBox(element, 'span', 'curve_choice', disabled);
  function picture(kind) {
    var canvas = document.createElement('canvas');
    canvas.width = 40;
    canvas.height = 24;
    DrawEase(canvas, kind, 4, '#2f7bd8');
    return canvas;
  }
  var chosen = document.createElement('span');
  chosen.className = 'chosen';
  chosen.appendChild(picture(current));
  box.appendChild(chosen);
  if (disabled) return;
  var options = null;
  chosen.addEventListener('click', function (event) {
    event.stopPropagation();
    if (options) {
      options.remove();
      options = null;
      return;
    }
    options = document.createElement('span');
    options.className = 'options';
    for (var kind = 0; kind <= 5; ++kind) {
      var option = document.createElement('span');
      option.className = 'option' + (kind === current ? ' current' : '');
      option.appendChild(picture(kind));
      option.addEventListener('click', (function (k) {
        return function (e) {
          e.stopPropagation();
          options.remove();
          options = null;
          SendValues(command, [String(k)]);
        };
      })(kind));
      options.appendChild(option);
    }
    box.appendChild(options);
  });
}

// The highlight power of gradient type 4 (0.5 to 64, logarithmic): drag
// across the curve.
function ShowHighlightPower(canvas, power, command, disabled) {
  if (!canvas || canvas.tagName !== 'CANVAS') return;
  canvas.width = 70;
  canvas.height = 30;
  canvas.className = 'pad' + (disabled ? ' disabled' : '');
  var low = Math.log(0.5), high = Math.log(64);
  DrawEase(canvas, 4, power, '#2f7bd8');
  Draggable(canvas, function (f, final) {
    var value = Math.exp(low + f * (high - low));
    DrawEase(canvas, 4, value, '#2f7bd8');
    SendValues(command, [FormatNumber(value)], final ? 1 : 0);
  }, disabled);
}

// Bright amount: -1 (dark) to 1 (bright).
function SetBright(element, value, command, disabled) {
  if (!element) return;
  var box = NewBox(element, 'span', 'control', disabled);
  MakeGradientSlider(box, 110, 16, 'linear-gradient(to right, #000000, rgba(128,128,128,0) 50%, #ffffff)',
                     (Number(value) + 1) / 2, !!disabled, function (f, final) {
                       SendValues(command, [FormatNumber(f * 2 - 1)], final ? 1 : 0);
                     });
  var caption = document.createElement('div');
  caption.className = 'caption';
  caption.textContent = PageText('Bright');
  box.appendChild(caption);
}

// The colour of a hue value, as the main program draws it.
function HueColor(h) {
  var t = h <= 0.8 ? (0.8 - h) * 0.6666666666666666 / 0.8
                   : (1 - (h - 0.8) / 0.19999999999999996) * 0.16666666666666663 + 0.8333333333333334;
  return 'hsl(' + Math.round(t * 360) + ',100%,50%)';
}

// Hue value (0..1) and its transparency (0..255); both are sent together.
function SetHue(element, hue, transparency, command, disabled) {
  if (!element) return;
  var box = NewBox(element, 'span', 'control', disabled);
  var stops = [];
  for (var i = 0; i <= 20; ++i) stops.push(HueColor(i / 20) + ' ' + (i * 5) + '%');
  var state = { hue: Number(hue), alpha: Number(transparency) };
  function send(final) {
    SendValues(command, [FormatNumber(state.hue), String(Math.round(state.alpha))], final ? 1 : 0);
  }
  MakeGradientSlider(box, 110, 14, 'linear-gradient(to right, ' + stops.join(', ') + ')', state.hue, !!disabled,
                     function (f, final) {
                       state.hue = f;
                       send(final);
                     });
  box.appendChild(document.createElement('br'));
  MakeGradientSlider(box, 110, 10, 'linear-gradient(to right, rgba(0,0,0,0), #000000)', state.alpha / 255,
                     !!disabled, function (f, final) {
                       state.alpha = Math.round(f * 255);
                       send(final);
                     });
  var caption = document.createElement('div');
  caption.className = 'caption';
  caption.textContent = PageText('Hue');
  box.appendChild(caption);
}

// The light position: a point in the unit disc.
function ShowTopPositionSelect(element, x, y, command, disabled) {
  if (!element) return;
  element.innerHTML = '';
  var size = 56;
  var canvas = document.createElement('canvas');
  canvas.width = size;
  canvas.height = size;
  canvas.className = 'pad' + (disabled ? ' disabled' : '');
  element.appendChild(canvas);
  function draw(px, py) {
    var c = canvas.getContext('2d');
    var r = size / 2 - 2;
    var light = c.createRadialGradient(size / 2 + px * r, size / 2 + py * r, 1, size / 2, size / 2, r);
    light.addColorStop(0, '#ffffff');
    light.addColorStop(1, '#5d6b7e');
    c.clearRect(0, 0, size, size);
    c.beginPath();
    c.arc(size / 2, size / 2, r, 0, Math.PI * 2);
    c.fillStyle = light;
    c.fill();
    c.strokeStyle = '#2b3340';
    c.stroke();
    c.beginPath();
    c.arc(size / 2 + px * r, size / 2 + py * r, 4, 0, Math.PI * 2);
    c.fillStyle = '#2f7bd8';
    c.fill();
  }
  draw(Number(x), Number(y));
  if (disabled) return;
  var active = false;
  var lastEvent = null;
  function pick(event, final) {
    // A lost capture carries no usable position: the last one stands.
    if (event.type === 'lostpointercapture' && lastEvent) event = lastEvent;
    lastEvent = event;
    var box = canvas.getBoundingClientRect();
    var r = box.width / 2 - 2;
    var px = (event.clientX - box.left - box.width / 2) / r;
    var py = (event.clientY - box.top - box.height / 2) / r;
    var length = Math.sqrt(px * px + py * py);
    if (length > 1) {
      px /= length;
      py /= length;
    }
    draw(px, py);
    SendValues(command, [FormatNumber(px), FormatNumber(py)], final ? 1 : 0);
  }
  canvas.addEventListener('pointerdown', function (event) {
    if (event.button !== 0) return;
    active = true;
    BeginControlDrag();
    canvas.setPointerCapture(event.pointerId);
    pick(event, false);
    event.preventDefault();
  });
  canvas.addEventListener('pointermove', function (event) { if (active) pick(event, false); });
  function release(event) {
    if (!active) return;
    active = false;
    pick(event, true);
    EndControlDrag();
  }
  canvas.addEventListener('pointerup', release);
  canvas.addEventListener('pointercancel', release);
  canvas.addEventListener('lostpointercapture', release);
}

// ---------------------------------------------------------------------------
// Keys and clicks the main program listens for.

function ForwardKeys() {
  document.addEventListener('keydown', function (event) {
    var target = event.target;
    if (target && (target.tagName === 'INPUT' && target.type === 'text' || target.tagName === 'SELECT' ||
                   target.tagName === 'TEXTAREA')) return;
    if (event.keyCode === 0 || event.keyCode === 16 || event.keyCode === 17 || event.keyCode === 18) return;
    ShellCommand('on_keyboard_key_pressed;' + event.keyCode);
    if (event.keyCode === 9 || event.keyCode === 32 || event.keyCode === 33 || event.keyCode === 34) {
      event.preventDefault();
    }
  });
  document.addEventListener('contextmenu', function (event) {
    event.preventDefault();
    if (!TreeTakesRightClick(event)) ShellCommand('on_mouse_right_clicked');
  });
}

// ---------------------------------------------------------------------------
// Messages from the main program.

function DispatchKernelMessage(message) {
  if (message.charAt(0) === '#') message = message.substring(1);
  var comma = message.indexOf(',');
  var word = comma < 0 ? message : message.substring(0, comma);
  var rest = comma < 0 ? '' : message.substring(comma + 1);
  if (word === 'content') ShowPanel(rest);
  else if (word === 'tree') TreeMessage(rest);
  else if (word === 'set_current_language') SetLanguage(rest);
}

function SetLanguage(code) {
  gLanguage = code === 'zh-cn' ? 'zh-cn' : 'en-us';
  document.documentElement.lang = gLanguage === 'zh-cn' ? 'zh-CN' : 'en';
  TreeLanguageChanged();
}

document.addEventListener('click', function () {
  var open = document.querySelectorAll('.curve_choice .options');
  for (var i = 0; i < open.length; ++i) open[i].remove();
});
