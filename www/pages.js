// Helpers shared by the pop-up pages ("dialog" and "color_select").
//
// Texts to the program are commands: a word and fields separated by ";".
// Texts from the program are messages: a word and fields separated by ",".
// The pages run on the page's own script thread only; nothing here keeps
// state but the language and the words of the few fixed texts.

// Sends a command text to the program (the history list's lines call it).
function ShellCommand(text) {
  plugin.postMessage(String(text));
}

// The word of a message and the text after its first ",".
function SplitMessage(message) {
  var comma = message.indexOf(',');
  if (comma < 0) return { word: message, rest: '' };
  return { word: message.substring(0, comma), rest: message.substring(comma + 1) };
}

// Reverses the program's escaping of names and values ("%xx", "%uxxxx");
// any other "%" stays as it is.
function UnescapeText(text) {
  return String(text).replace(/%u([0-9a-fA-F]{4})|%([0-9a-fA-F]{2})/g, function (all, wide, narrow) {
    return String.fromCharCode(parseInt(wide || narrow, 16));
  });
}

// The escaping the program reverses: letters, digits and "@*_+-./" stay,
// every other unit becomes "%xx" or "%uxxxx".
function EscapeText(text) {
  return String(text).replace(/[^A-Za-z0-9@*_+\-.\/]/g, function (c) {
    var code = c.charCodeAt(0);
    var hex = code.toString(16);
    if (code > 255) return '%u' + ('0000' + hex).slice(-4);
    return '%' + ('00' + hex).slice(-2);
  });
}

// Plain text made safe for innerHTML.
function EscapeHtml(text) {
  return String(text).replace(/[&<>"']/g, function (c) {
    return { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' }[c];
  });
}

// The text that an HTML fragment stands for ("&num;1" gives "#1").
function DecodeHtml(html) {
  var holder = document.createElement('textarea');
  holder.innerHTML = html;
  return holder.value;
}

// The fixed texts of the pages, English keys with their Chinese words. The
// program tells the "dialog" page the language; the colour page shows no
// words of its own.
var PageLanguage = 'en-us';
var PageWords = {
  'zh-cn': {
    'History': '历史记录',
    'Color': '颜色',
    'Color settings': '颜色设置',
    'Common hue': '相同色相',
    'Common hue and saturation': '相同色相和饱和度',
    'Common color': '相同颜色',
    'Common alpha': '相同透明度',
    'Common color and alpha': '相同颜色和透明度',
    'Cancel': '取消',
    'OK': '确定',
    'Close': '关闭',
    'Version': '版本',
    'Base color': '基础颜色',
    'More colors...': '更多颜色...',
    'Weight': '不透明度',
    'Opaque colors': '不透明颜色',
    'Product information': '作品信息'
  }
};

function Tr(key) {
  var words = PageWords[PageLanguage];
  return words && words[key] ? words[key] : key;
}

// Fills every element that carries data-word with its word's translation.
function TranslatePage() {
  var items = document.querySelectorAll('[data-word]');
  for (var i = 0; i < items.length; ++i) items[i].textContent = Tr(items[i].getAttribute('data-word'));
}

// Shows the view with the id (none: every view hidden).
function ShowView(id) {
  var views = document.querySelectorAll('.view');
  for (var i = 0; i < views.length; ++i) views[i].classList.toggle('shown', views[i].id === id);
}

function ShownView() {
  var shown = document.querySelector('.view.shown');
  return shown ? shown.id : '';
}

// Asks the program to give the page's window the size that the view needs.
function RequestViewSize(windowId, view, minimumWidth) {
  var element = document.getElementById(view);
  var width = Math.max(minimumWidth || 0, Math.ceil(element.scrollWidth));
  var height = Math.ceil(element.scrollHeight);
  ShellCommand('dialog_size;' + windowId + ';' + width + ';' + height);
}

// A colour component from a message field: an integer clamped to 0..255.
function ColourComponent(field, fallback) {
  var value = parseInt(field, 10);
  if (isNaN(value)) return fallback;
  return Math.max(0, Math.min(255, value));
}

// What a colour page sends for a chosen colour: the reply template the
// program gave (it ends in ";"), the components, each after ";" (alpha only
// when the colour has one), and the final-value flag. A final colour goes
// out twice: first as a drag value, without the leading "#" so that the
// final text cannot take its place while it waits, then as the final
// value. The program redraws and stores the drag value and records the
// final one, so a single click is both shown and kept.
function ColourReplies(template, colour, withAlpha, final) {
  var values = colour.r + ';' + colour.g + ';' + colour.b + (withAlpha ? ';' + colour.a : '');
  var drag = template + values + ';0';
  if (!final) return [drag];
  return [drag.charAt(0) === '#' ? drag.substring(1) : drag, template + values + ';1'];
}

function SendColour(template, colour, withAlpha, final) {
  if (!template) return;
  var replies = ColourReplies(template, colour, withAlpha, final);
  for (var i = 0; i < replies.length; ++i) ShellCommand(replies[i]);
}

function CssColour(colour) {
  return 'rgba(' + colour.r + ',' + colour.g + ',' + colour.b + ',' + (colour.a / 255).toFixed(3) + ')';
}

function HexColour(colour) {
  return '#' + [colour.r, colour.g, colour.b].map(function (v) { return ('0' + v.toString(16)).slice(-2); }).join('');
}
