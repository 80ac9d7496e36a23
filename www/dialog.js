// The "dialog" page: the program's pop-up for questions and lists. Each
// message from the program fills one view and shows it:
//   "dialog_message_select,<text>,<buttons>"   the message box
//   "show_history,<html>"                      the undo history list
//   "progress2,<title>" / "progress3,<title>"  an export or publish starts
//   "update_progress2,..." / "update_progress3,..."  its progress
//   "dialog_help_about<...>,<version>,<notice>"       the about page
//   "color_2_settings,<word>,<block>,<five flags>"   a colour pair's options
//   "dialog_color_transparent,..." and its "_visible", "_weight_back",
//   "_select_color_back" and base colour answers: the transparent colour view
//   "product_information,..."                  the product information form
//   "set_current_language,<code>", "dialog_refresh", "clear"
// The page closes its window only through the program: a message box answer
// ("messasge_selected;<id>") ends the dialog, so the progress, about and
// form views use that answer for their own buttons.

var kWindowId = 'dialog';

// ---------------------------------------------------------------------------
// Message box

// The buttons of a button text such as "[Save]*Save[Discard]Discard":
// each "[" id "]" label; a "*" right after the "]" marks the default.
function ParseButtons(buttonText) {
  var buttons = [];
  var at = buttonText.indexOf('[');
  while (at >= 0) {
    var close = buttonText.indexOf(']', at + 1);
    if (close < 0) break;
    var labelStart = buttonText.charAt(close + 1) === '*' ? close + 2 : close + 1;
    var next = buttonText.indexOf('[', labelStart);
    var labelEnd = next < 0 ? buttonText.length : next;
    buttons.push({ id: buttonText.substring(at + 1, close), label: buttonText.substring(labelStart, labelEnd) });
    at = next;
  }
  return buttons;
}

// The answer the program takes when the box ends without a click: the id
// whose brackets closed last before the first "*", else the first id.
function DefaultButtonId(buttonText) {
  var star = buttonText.indexOf('*');
  if (star < 0) {
    var first = ParseButtons(buttonText);
    return first.length ? first[0].id : '';
  }
  var close = buttonText.lastIndexOf(']', star);
  if (close < 0) return '';
  var open = buttonText.lastIndexOf('[', close);
  return buttonText.substring(open + 1, close);
}

// The answer of a box closed with Escape: its "Cancel" button's when it has
// one, else the default answer (as the program answers for its close box).
function DismissButtonId(buttonText) {
  var buttons = ParseButtons(buttonText);
  for (var i = 0; i < buttons.length; ++i) {
    if (buttons[i].id === 'Cancel') return 'Cancel';
  }
  return DefaultButtonId(buttonText);
}

// The sender writes every "," of the text and of the buttons as "#", so
// that the message has exactly three fields; a "#" of its own reaches the
// page as the entity "&num;", which the HTML shows as "#".
function RestoreCommas(text) {
  return text.replace(/#/g, ',');
}

function ShowMessageBox(rest) {
  // Neither field holds a "," any more: the buttons follow the last one.
  var comma = rest.lastIndexOf(',');
  var text = RestoreCommas(comma < 0 ? rest : rest.substring(0, comma));
  var buttonText = RestoreCommas(comma < 0 ? '' : rest.substring(comma + 1));
  document.getElementById('message-text').innerHTML = text;
  // A box always has a button to close it with.
  if (!ParseButtons(buttonText).length) buttonText = '[OK]*' + Tr('OK');
  messageButtonText = buttonText;
  var holder = document.getElementById('message-buttons');
  holder.textContent = '';
  var defaultId = DefaultButtonId(buttonText);
  var defaultButton = null;
  ParseButtons(buttonText).forEach(function (item) {
    var button = document.createElement('button');
    button.innerHTML = item.label;
    button.setAttribute('data-answer', item.id);
    button.addEventListener('click', function () { ShellCommand('messasge_selected;' + item.id); });
    if (!defaultButton && item.id === defaultId) {
      defaultButton = button;
      button.classList.add('default');
    }
    holder.appendChild(button);
  });
  ShowView('message');
  if (defaultButton) defaultButton.focus();
  FitMessageHeight();
}

// The buttons of the box shown: Escape answers as the box's close button
// does, Enter presses the highlighted button when no button has the keyboard
// (a focused button takes Enter itself).
var messageButtonText = '';
function OnMessageKey(event) {
  if (ShownView() !== 'message') return;
  if (event.key === 'Escape') {
    event.preventDefault();
    ShellCommand('messasge_selected;' + DismissButtonId(messageButtonText));
  } else if (event.key === 'Enter' && !(document.activeElement && document.activeElement.tagName === 'BUTTON')) {
    var highlighted = document.querySelector('#message-buttons button.default') ||
      document.querySelector('#message-buttons button');
    if (highlighted) {
      event.preventDefault();
      highlighted.click();
    }
  }
}
document.addEventListener('keydown', OnMessageKey);

// The program gives the message box a quarter of the screen's width; the
// page asks for the height its text needs.
var requestedMessageHeight = 0;
function FitMessageHeight() {
  if (ShownView() !== 'message') return;
  var view = document.getElementById('message');
  var needed = Math.min(Math.max(Math.ceil(view.scrollHeight), 110), 600);
  if (needed === requestedMessageHeight && Math.abs(needed - window.innerHeight) <= 2) return;
  requestedMessageHeight = needed;
  ShellCommand('dialog_height;' + kWindowId + ';' + needed);
}
window.addEventListener('resize', FitMessageHeight);

// ---------------------------------------------------------------------------
// Undo history

function ShowHistory(html) {
  document.getElementById('history-list').innerHTML = html;
  if (ShownView() !== 'history') {
    ShowView('history');
    ShellCommand('dialog_title;' + kWindowId + ';' + Tr('History'));
  }
  // The line without a click is the document's present state.
  var lines = document.querySelectorAll('#history-list > div');
  for (var i = 0; i < lines.length; ++i) {
    if (!lines[i].hasAttribute('onclick')) lines[i].scrollIntoView({ block: 'nearest' });
  }
}

// Escape closes the history as its window's close button does.
function OnHistoryKey(event) {
  if (ShownView() !== 'history' || event.key !== 'Escape') return;
  event.preventDefault();
  ShellCommand('messasge_selected;cancel');
}
document.addEventListener('keydown', OnHistoryKey);

// ---------------------------------------------------------------------------
// Progress of an export or a publish

function StartProgress(title) {
  document.getElementById('progress-title').textContent = title;
  document.getElementById('progress-text').textContent = '';
  document.getElementById('progress-bars').textContent = '';
  ShowView('progress');
  RequestViewSize(kWindowId, 'progress', 380);
  ShellCommand('dialog_title;' + kWindowId + ';' + title);
}

// "<text>,<n>/<N>,..." where the text (a translated prefix and an escaped
// block name) may itself hold commas: the counts are the trailing fields.
function ParseProgress(rest) {
  var fields = rest.split(',');
  var counts = [];
  while (fields.length && /^-?\d+\/-?\d+$/.test(fields[fields.length - 1])) {
    var parts = fields.pop().split('/');
    counts.unshift({ done: parseInt(parts[0], 10), total: parseInt(parts[1], 10) });
  }
  return { text: UnescapeText(fields.join(',')), counts: counts };
}

function UpdateProgress(rest) {
  var view = ShownView();
  if (view !== 'progress' && view !== '') return;
  ShowView('progress');
  var progress = ParseProgress(rest);
  document.getElementById('progress-text').textContent = progress.text;
  var bars = document.getElementById('progress-bars');
  var rows = bars.children.length;
  while (bars.children.length > progress.counts.length) bars.removeChild(bars.lastChild);
  while (bars.children.length < progress.counts.length) {
    var row = document.createElement('div');
    row.className = 'bar-row';
    row.innerHTML = '<div class="bar"><div></div></div><div class="count"></div>';
    bars.appendChild(row);
  }
  progress.counts.forEach(function (count, i) {
    var known = count.total > 0 && count.done >= 0;
    var share = known ? Math.min(1, count.done / count.total) : 0;
    bars.children[i].querySelector('.bar > div').style.width = (share * 100).toFixed(1) + '%';
    bars.children[i].querySelector('.count').textContent = count.done + ' / ' + (count.total < 0 ? '?' : count.total);
  });
  // A publish shows three counts while it renders and one while it uploads.
  if (rows !== progress.counts.length) RequestViewSize(kWindowId, 'progress');
}

// ---------------------------------------------------------------------------
// About

// "dialog_help_about" and what the command carried, then the version and
// the notice, each after a ",".
function ShowAbout(rest) {
  var comma = rest.indexOf(',');
  document.getElementById('about-version').textContent = comma < 0 ? rest : rest.substring(0, comma);
  document.getElementById('about-notice').innerHTML = comma < 0 ? '' : rest.substring(comma + 1);
  ShowView('about');
  RequestViewSize(kWindowId, 'about');
}

// ---------------------------------------------------------------------------
// Options of a colour pair: "<command word>,<block>,<f1>,...,<f5>"

var kColourOptions = ['Common hue', 'Common hue and saturation', 'Common color', 'Common alpha',
  'Common color and alpha'];

function ShowColourSettings(rest) {
  var fields = rest.split(',');
  var word = fields[0];
  var block = fields[1] || '';
  var flags = kColourOptions.map(function (_, i) { return parseInt(fields[2 + i], 10) ? 1 : 0; });
  var list = document.getElementById('color-settings-list');
  // The program answers every change with the stored flags: the option that
  // had the keyboard keeps it.
  var focused = document.activeElement && document.activeElement.getAttribute('data-option');
  list.textContent = '';
  kColourOptions.forEach(function (name, i) {
    var label = document.createElement('label');
    label.className = 'check';
    label.innerHTML = '<input type="checkbox"> <span></span>';
    var box = label.querySelector('input');
    box.checked = flags[i] !== 0;
    box.setAttribute('data-option', String(i + 1));
    label.querySelector('span').setAttribute('data-word', name);
    box.addEventListener('change', function () {
      flags[i] = box.checked ? 1 : 0;
      ShellCommand(word + ';' + block + ';' + flags.join(';'));
    });
    list.appendChild(label);
    if (focused === String(i + 1)) box.focus();
  });
  TranslatePage();
  if (ShownView() !== 'color-settings') {
    ShowView('color-settings');
    RequestViewSize(kWindowId, 'color-settings');
    ShellCommand('dialog_title;' + kWindowId + ';' + Tr('Color settings'));
  }
}

// ---------------------------------------------------------------------------
// The transparent colour view: a base colour and its weight (alpha).

var kBaseColours = [[0, 0, 0], [255, 255, 255], [128, 128, 128], [255, 0, 0], [0, 160, 0], [0, 0, 255],
  [255, 220, 0]];
var kBaseAnswer = 'dialog_color_transparent_base';

var transparent = {
  template: '',
  withAlpha: true,
  colour: { r: 0, g: 0, b: 0, a: 255 },
  original: { r: 0, g: 0, b: 0, a: 255 },
  base: { r: 128, g: 128, b: 128 }
};

// "<r>,<g>,<b>,<a>,<reply template>,<option>[,...],<base r>,<base g>,<base b>"
function SetTransparentColour(rest) {
  var fields = rest.split(',');
  var n = fields.length;
  var colour = {
    r: ColourComponent(fields[0], 0), g: ColourComponent(fields[1], 0),
    b: ColourComponent(fields[2], 0), a: ColourComponent(fields[3], 255)
  };
  transparent.template = fields[4] || '';
  transparent.withAlpha = (fields[5] || '') !== 'no_alpha';
  transparent.colour = colour;
  transparent.original = { r: colour.r, g: colour.g, b: colour.b, a: colour.a };
  if (n >= 8) {
    transparent.base = {
      r: ColourComponent(fields[n - 3], 128), g: ColourComponent(fields[n - 2], 128),
      b: ColourComponent(fields[n - 1], 128)
    };
  }
  DrawTransparent();
}

function DrawTransparent() {
  var colour = transparent.colour;
  document.getElementById('transparent-old').style.background = CssColour(transparent.original);
  document.getElementById('transparent-new').style.background = CssColour(colour);
  document.getElementById('transparent-weight').value = String(colour.a);
  document.getElementById('transparent-weight-value').textContent = Math.round(colour.a * 100 / 255) + '%';
  var bases = document.getElementById('transparent-bases');
  bases.textContent = '';
  var stored = transparent.base;
  [[stored.r, stored.g, stored.b]].concat(kBaseColours).forEach(function (rgb) {
    var swatch = document.createElement('span');
    swatch.className = 'swatch';
    swatch.style.background = 'rgb(' + rgb.join(',') + ')';
    swatch.setAttribute('data-rgb', rgb.join(','));
    if (rgb[0] === colour.r && rgb[1] === colour.g && rgb[2] === colour.b) swatch.classList.add('chosen');
    swatch.addEventListener('click', function () { ChooseBaseColour({ r: rgb[0], g: rgb[1], b: rgb[2] }); });
    bases.appendChild(swatch);
  });
}

// The base colour becomes the colour (its weight stays), is stored for the
// next time and is sent as the chosen colour.
function ChooseBaseColour(rgb) {
  transparent.base = rgb;
  transparent.colour = { r: rgb.r, g: rgb.g, b: rgb.b, a: transparent.colour.a };
  ShellCommand('base_color_save;' + rgb.r + ';' + rgb.g + ';' + rgb.b);
  CommitTransparent();
}

function CommitTransparent() {
  DrawTransparent();
  SendColour(transparent.template, transparent.colour, transparent.withAlpha, true);
  var c = transparent.colour;
  ShellCommand('#dialog_color_select_color_transparent_back;' + c.r + ';' + c.g + ';' + c.b + ';' + c.a);
}

function SetTransparentVisible(flag) {
  if (parseInt(flag, 10)) {
    DrawTransparent();
    ShowView('transparent');
    RequestViewSize(kWindowId, 'transparent');
    ShellCommand('dialog_title;' + kWindowId + ';' + Tr('Color'));
  } else if (ShownView() === 'transparent') {
    ShowView('');
  }
}

// "<r>,<g>,<b>[,<a>]" from the colour view or from the system colour dialog.
function TakeColourBack(rest, keepAlpha) {
  var fields = rest.split(',');
  var c = transparent.colour;
  transparent.colour = {
    r: ColourComponent(fields[0], c.r), g: ColourComponent(fields[1], c.g), b: ColourComponent(fields[2], c.b),
    a: keepAlpha ? c.a : ColourComponent(fields[3], c.a)
  };
}

function ConnectTransparentView() {
  var weight = document.getElementById('transparent-weight');
  weight.addEventListener('input', function () {
    transparent.colour.a = ColourComponent(weight.value, 255);
    document.getElementById('transparent-new').style.background = CssColour(transparent.colour);
    document.getElementById('transparent-weight-value').textContent =
      Math.round(transparent.colour.a * 100 / 255) + '%';
    SendColour(transparent.template, transparent.colour, transparent.withAlpha, false);
  });
  weight.addEventListener('change', CommitTransparent);
  document.getElementById('transparent-more').addEventListener('click', function () {
    var b = transparent.base;
    ShellCommand('dialog_color_transparent_select_color;' + b.r + ';' + b.g + ';' + b.b + ';' + kBaseAnswer + ',');
  });
  document.getElementById('transparent-to-select').addEventListener('click', function () {
    ShellCommand('dialog_color_switch_to_select');
  });
}

// ---------------------------------------------------------------------------
// Product information form

// "disabled,<0|1>;" then one record per field, each ending in ";"; every
// item is escaped by the program.
function ShowProductInformation(rest) {
  var records = rest.split(';');
  var disabled = records[0] !== 'disabled,0';
  var form = document.getElementById('product-form');
  form.textContent = '';
  var replies = [];
  records.slice(1).forEach(function (record) {
    if (record === '') return;
    var reply = AddProductField(form, record.split(',').map(UnescapeText), record.split(','), disabled);
    if (reply) replies.push(reply);
  });
  var buttons = document.getElementById('product-buttons');
  buttons.textContent = '';
  if (!disabled) {
    AddFormButton(buttons, 'OK', true, function () {
      ShellCommand('set_product_information;' + replies.map(function (r) { return EscapeText(r()); }).join(';'));
      ShellCommand('messasge_selected;ok');
    });
  }
  AddFormButton(buttons, disabled ? 'Close' : 'Cancel', disabled, function () {
    ShellCommand('messasge_selected;cancel');
  });
  ShowView('product');
  var first = form.querySelector('input, textarea, select');
  if (first && !disabled) first.focus();
  RequestViewSize(kWindowId, 'product');
  ShellCommand('dialog_title;' + kWindowId + ';' + Tr('Product information'));
}

// Enter in a one-line field confirms the form, as the default button does.
function ConfirmOnEnter(event) {
  if (event.key !== 'Enter' || event.target.tagName !== 'INPUT') return;
  var confirm = document.querySelector('#product-buttons button.default');
  if (confirm) confirm.click();
}

function AddFormButton(holder, word, isDefault, action) {
  var button = document.createElement('button');
  button.setAttribute('data-word', word);
  button.textContent = Tr(word);
  if (isDefault) button.className = 'default';
  button.addEventListener('click', action);
  holder.appendChild(button);
}

// One field; returns the function that reads its answer, or null for a
// field the page does not answer.
function AddProductField(form, items, raw, disabled) {
  var kind = raw[0];
  var row = document.createElement('div');
  row.className = 'field';
  var label = document.createElement('label');
  label.textContent = items[1] || '';
  row.appendChild(label);
  form.appendChild(row);
  var value = items[2] || '';
  if (kind === 'singleline_text' || kind === 'multiline_text') {
    var input = document.createElement(kind === 'singleline_text' ? 'input' : 'textarea');
    if (kind === 'singleline_text') input.type = 'text';
    input.value = value;
    input.disabled = disabled;
    row.appendChild(input);
    return function () { return input.value; };
  }
  if (kind === 'read_only_text') {
    var shown = document.createElement('div');
    shown.style.paddingTop = '4px';
    shown.textContent = value;
    row.appendChild(shown);
    if (items[3]) {
      var note = document.createElement('div');
      note.className = 'note';
      note.textContent = items[3];
      row.appendChild(note);
    }
    return null;
  }
  if (kind === 'enum' || kind === 'user_define') return AddChoiceField(row, kind, raw.slice(3), value, disabled);
  return null;
}

// Options "<option>.<translation>", escaped; the user-definable kind begins
// with the "User define" option, which opens a text of the user's own.
function AddChoiceField(row, kind, options, value, disabled) {
  var select = document.createElement('select');
  select.disabled = disabled;
  var known = value === '';
  options.forEach(function (option) {
    var dot = option.indexOf('.');
    var element = document.createElement('option');
    element.value = UnescapeText(dot < 0 ? option : option.substring(0, dot));
    element.textContent = UnescapeText(dot < 0 ? option : option.substring(dot + 1)) || element.value;
    known = known || element.value === value;
    select.appendChild(element);
  });
  var userDefine = kind === 'user_define' && select.options.length ? select.options[0].value : null;
  var own = null;
  if (userDefine !== null) {
    own = document.createElement('input');
    own.type = 'text';
    own.className = 'user-text';
    own.disabled = disabled;
    own.value = known ? '' : value;
  }
  select.value = known ? value : userDefine !== null ? userDefine : '';
  if (value === '') select.selectedIndex = -1;
  var holder = document.createElement('div');
  holder.appendChild(select);
  if (own) {
    holder.appendChild(own);
    var showOwn = function () { own.style.display = select.value === userDefine ? 'block' : 'none'; };
    select.addEventListener('change', showOwn);
    showOwn();
  }
  row.appendChild(holder);
  return function () { return own && select.value === userDefine ? own.value : select.value; };
}

// ---------------------------------------------------------------------------
// Messages

function DispatchKernelMessage(message) {
  var m = SplitMessage(message);
  switch (m.word) {
  case 'dialog_message_select': ShowMessageBox(m.rest); return;
  case 'show_history': ShowHistory(m.rest); return;
  case 'progress2': case 'progress3': StartProgress(m.rest); return;
  case 'update_progress2': case 'update_progress3': UpdateProgress(m.rest); return;
  case 'color_2_settings': ShowColourSettings(m.rest); return;
  case 'dialog_color_transparent': SetTransparentColour(m.rest); return;
  case 'dialog_color_transparent_visible': SetTransparentVisible(m.rest); return;
  case 'dialog_color_transparent_weight_back':
    transparent.colour.a = ColourComponent(m.rest.split(',')[0], transparent.colour.a);
    DrawTransparent();
    return;
  case 'dialog_color_transparent_select_color_back': TakeColourBack(m.rest, false); DrawTransparent(); return;
  case kBaseAnswer:
    TakeColourBack(m.rest, true);
    ChooseBaseColour({ r: transparent.colour.r, g: transparent.colour.g, b: transparent.colour.b });
    return;
  case 'product_information': ShowProductInformation(m.rest); return;
  case 'set_current_language': PageLanguage = m.rest; return;
  case 'dialog_refresh': TranslatePage(); if (ShownView() === 'transparent') DrawTransparent(); return;
  case 'clear': ShowView(''); return;
  }
  if (m.word.indexOf('dialog_help_about') === 0) ShowAbout(m.rest);
}

function ConnectPage() {
  TranslatePage();
  ConnectTransparentView();
  document.getElementById('progress-cancel').addEventListener('click', function () {
    ShellCommand('messasge_selected;cancel');
  });
  document.getElementById('product-form').addEventListener('keydown', ConfirmOnEnter);
  document.getElementById('about-ok').addEventListener('click', function () {
    ShellCommand('messasge_selected;ok');
  });
}

window.addEventListener('DOMContentLoaded', ConnectPage);
StartKernelChannel(kWindowId, DispatchKernelMessage);
