// The block tree view of the "tool" page.
//
// The main program describes its block tree with "tree," messages:
//   OnFileNew                    forget everything
//   OnType,<item;A;B;class;in effect list;has targets>...   the class of each item
//   OnTopology,<access>,<item;block;parent;parent block;depth;escaped name;
//              open|close|leaf;selected;visible;movable>...  the rows, top first
//   OnTopologyPart,<piece>       a piece of a topology too long for one
//                                message: the pieces and the OnTopology
//                                message that follows them are read joined
//   OnBlockIcons,<block>,<data URI>...  block pictures (a URI holds one comma)
//   OnBlockIconDelete,<block>    a block is gone
//   BlockOptionClear             the block choice is over
// and the panel script calls TreeCommand('Show'), TreeCommand('Hide') and
// TreeCommand('BlockOption,<right-click command>,<block>...'), which offers
// only the listed blocks for a click.
//
// The view sends back "tree_on_select", "tree_open_folder",
// "tree_close_folder", "tree_on_drag", "tree_create_folder", "tree_delete",
// "tree_on_rename" and "block_visible". What the user may do follows the
// access word: "none" shows the tree only, "read_struct" allows selecting and
// opening, "edit" everything.
//
// Runs on the page's only thread.

var gTree = {
  shown: false,
  access: 'none',
  rows: [],          // from OnTopology, in the order shown
  topologyParts: [], // OnTopologyPart pieces waiting for their OnTopology
  types: {},         // item -> class word
  icons: {},         // block -> picture
  options: null,     // null, or { rightClick: command, blocks: {block: 1} }
  current: null,     // the item last clicked (the target of the tool buttons
                     // while it is selected)
  showCalled: false  // TreeCommand seen in the panel being shown
};

function IsNullAddress(text) {
  return !text || /^(0x)?0*$/i.test(text) || text === '(nil)' || text === '0x(nil)';
}

function TreeMessage(text) {
  var comma = text.indexOf(',');
  var word = comma < 0 ? text : text.substring(0, comma);
  var rest = comma < 0 ? '' : text.substring(comma + 1);
  if (word === 'OnFileNew') {
    gTree.rows = [];
    gTree.types = {};
    gTree.icons = {};
    gTree.current = null;
    gTree.topologyParts = [];
  } else if (word === 'OnType') {
    TreeReadTypes(rest);
  } else if (word === 'OnTopologyPart') {
    gTree.topologyParts.push(rest);
    return;
  } else if (word === 'OnTopology') {
    TreeReadTopology(gTree.topologyParts.join('') + rest);
    gTree.topologyParts = [];
  } else if (word === 'OnBlockIcons') {
    TreeReadIcons(rest);
  } else if (word === 'OnBlockIconDelete') {
    delete gTree.icons[rest];
  } else if (word === 'BlockOptionClear') {
    gTree.options = null;
  } else {
    return;
  }
  TreeDraw();
}

function TreeReadTypes(text) {
  gTree.types = {};
  if (!text) return;
  text.split(',').forEach(function (entry) {
    var fields = entry.split(';');
    if (fields.length >= 4) gTree.types[fields[0]] = fields[3];
  });
}

// The row of an item, or null.
function TreeRowOf(item) {
  for (var i = 0; i < gTree.rows.length; ++i) {
    if (gTree.rows[i].item === item) return gTree.rows[i];
  }
  return null;
}

function TreeReadTopology(text) {
  var entries = text ? text.split(',') : [];
  gTree.access = entries.length ? entries[0] : 'none';
  gTree.rows = [];
  for (var i = 1; i < entries.length; ++i) {
    var f = entries[i].split(';');
    if (f.length < 10) continue;
    gTree.rows.push({
      item: f[0],
      block: IsNullAddress(f[1]) ? '' : f[1],
      parent: f[2],
      parentBlock: f[3],
      depth: parseInt(f[4], 10) || 0,
      name: UnescapeText(f[5]),
      state: f[6],
      selected: f[7] === '1',
      visible: f[8] === '1',
      movable: f[9] !== '0'
    });
  }
}

// Entries of three fields: block, and the picture's two halves around its
// one comma.
function TreeReadIcons(text) {
  var fields = text.split(',');
  for (var i = 0; i + 2 < fields.length; i += 3) {
    gTree.icons[fields[i]] = fields[i + 1] + ',' + fields[i + 2];
  }
}

// The panel script's commands.
function TreeCommand(command) {
  command = String(command);
  if (command === 'Show') {
    gTree.showCalled = true;
    TreeSetShown(true);
  } else if (command === 'Hide') {
    gTree.showCalled = true;
    TreeSetShown(false);
  } else if (command.lastIndexOf('BlockOption,', 0) === 0) {
    var fields = command.split(',');
    var blocks = {};
    for (var i = 2; i < fields.length; ++i) blocks[fields[i]] = 1;
    gTree.options = { rightClick: fields[1], blocks: blocks };
    TreeDraw();
  }
}

function TreeBeginPanel() { gTree.showCalled = false; }
function TreeEndPanel() {
  if (!gTree.showCalled) TreeSetShown(false);
}

function TreeSetShown(shown) {
  gTree.shown = shown;
  document.getElementById('tree_area').style.display = shown ? 'block' : 'none';
  if (shown) TreeDraw();
}

function TreeLanguageChanged() {
  var newFolder = document.getElementById('tree_new_folder');
  var remove = document.getElementById('tree_delete');
  if (newFolder) newFolder.textContent = PageText('New folder');
  if (remove) remove.textContent = PageText('Delete');
}

// A right click inside the tree during a block choice sends the choice's own
// cancel command.
function TreeTakesRightClick(event) {
  var area = document.getElementById('tree_area');
  if (!gTree.options || !gTree.shown || !area.contains(event.target)) return false;
  if (gTree.options.rightClick) ShellCommand(gTree.options.rightClick);
  return true;
}

function TreeCanSelect() { return gTree.access === 'read_struct' || gTree.access === 'edit'; }
function TreeCanEdit() { return gTree.access === 'edit'; }

// The rows are drawn anew for every message. While a mouse button is held
// on the list the drawing waits until just after the release: a row replaced
// between press and release would never get the click. While a row's name is
// being edited the drawing waits until the edit ends: the program answers the
// double click's clicks with the tree anew, which would take the field away.
var gTreePress = { held: false, drawWaiting: false };

function TreeHoldDrawing() {
  gTreePress.held = true;
}

function TreeReleaseDrawing() {
  if (!gTreePress.held) return;
  gTreePress.held = false;
  // After the click that the release makes.
  setTimeout(function () {
    if (gTreePress.held || !gTreePress.drawWaiting) return;
    TreeDraw();
  }, 0);
}

function TreeRenameEnded() {
  if (gTreePress.drawWaiting && !gTreePress.held) TreeDraw();
}

function TreeDraw() {
  var list = document.getElementById('tree_list');
  if (!list) return;
  if (gTreePress.held || RenameOpen()) {
    gTreePress.drawWaiting = true;
    return;
  }
  gTreePress.drawWaiting = false;
  list.innerHTML = '';
  var tools = document.getElementById('tree_tools');
  tools.style.display = gTree.options ? 'none' : 'block';
  var currentExists = false;
  gTree.rows.forEach(function (row) {
    if (row.item === gTree.current) currentExists = true;
    list.appendChild(TreeRow(row));
  });
  if (!currentExists) gTree.current = null;
  TreeUpdateTools();
}

// The tool buttons act on the item last clicked while its row shows it
// selected: once the selection has moved away from it (on the canvas, by a
// new block or a history step), Delete would take a block the painter no
// longer sees selected.
function TreeTarget() {
  var row = gTree.current ? TreeRowOf(gTree.current) : null;
  return row !== null && row.selected ? row.item : null;
}

function TreeUpdateTools() {
  var target = TreeTarget();
  document.getElementById('tree_new_folder').disabled = !TreeCanEdit() || !target;
  document.getElementById('tree_delete').disabled = !TreeCanEdit() || !target;
}

function TreeRow(row) {
  var element = document.createElement('div');
  var isOption = gTree.options && row.block && gTree.options.blocks[row.block];
  element.className = 'tree_row' + (row.selected ? ' selected' : '') + (row.visible ? '' : ' hidden_block') +
                      (gTree.options ? (isOption ? ' option' : ' no_option') : '');
  element.style.paddingLeft = (row.depth * 18) + 'px';
  element.dataset.item = row.item;

  var toggle = document.createElement('span');
  toggle.className = 'toggle';
  toggle.textContent = row.state === 'open' ? '▾' : row.state === 'close' ? '▸' : '';
  if (row.state !== 'leaf' && TreeCanSelect()) {
    toggle.addEventListener('click', function (event) {
      event.stopPropagation();
      ShellCommand((row.state === 'open' ? 'tree_close_folder;' : 'tree_open_folder;') + row.item);
    });
  }
  element.appendChild(toggle);

  if (row.block) {
    var visible = document.createElement('input');
    visible.type = 'checkbox';
    visible.className = 'visible';
    visible.checked = row.visible;
    visible.disabled = !TreeCanSelect() || !!gTree.options;
    visible.addEventListener('click', function (event) { event.stopPropagation(); });
    visible.addEventListener('change', function () {
      ShellCommand('block_visible;' + row.block + ';' + (visible.checked ? 1 : 0) + ';');
    });
    element.appendChild(visible);
    var thumb = document.createElement('img');
    thumb.className = 'thumb';
    thumb.draggable = false;
    thumb.src = gTree.icons[row.block] || 'empty.png';
    thumb.onerror = function () { this.onerror = null; this.src = 'bad_block.png'; };
    element.appendChild(thumb);
  } else {
    var folder = document.createElement('span');
    folder.className = 'folder';
    element.appendChild(folder);
  }
  var name = document.createElement('span');
  name.className = 'name';
  name.textContent = row.name;
  element.appendChild(name);
  var mark = document.createElement('span');
  mark.className = 'class_mark ' + (gTree.types[row.item] || 'effectee');
  element.appendChild(mark);

  element.addEventListener('click', function () {
    if (gTree.options) {
      if (isOption) ShellCommand('tree_on_select;' + row.item);
      return;
    }
    if (!TreeCanSelect()) return;
    gTree.current = row.item;
    TreeUpdateTools();
    ShellCommand('tree_on_select;' + row.item);
  });
  if (TreeCanEdit() && !gTree.options) {
    name.addEventListener('dblclick', function (event) {
      event.stopPropagation();
      StartRename(name, 'tree_rename_' + row.item, row.name, function (text) {
        ShellCommand('tree_on_rename;' + row.item + ';' + EscapeText(text) + ';');
      });
    });
    TreeMakeDraggable(element, row);
  }
  return element;
}

// Drag and drop: the upper quarter of a row drops the item above it, the
// lower quarter below it, the middle into it. The view shows the list from
// its end, so "above" is after the anchor in the list ("up") and "below" is
// before it ("down"). Ctrl copies.
var gTreeDrag = null;

function TreeMakeDraggable(element, row) {
  element.draggable = true;
  element.addEventListener('dragstart', function (event) {
    gTreeDrag = row;
    event.dataTransfer.effectAllowed = 'copyMove';
    event.dataTransfer.setData('text/plain', row.item);
  });
  element.addEventListener('dragend', function () { gTreeDrag = null; TreeClearDropMarks(); });
  element.addEventListener('dragover', function (event) {
    if (!gTreeDrag || gTreeDrag.item === row.item) return;
    event.preventDefault();
    TreeClearDropMarks();
    element.classList.add('drop_' + TreeDropPlace(element, event));
  });
  element.addEventListener('dragleave', function () { TreeClearDropMarks(); });
  element.addEventListener('drop', function (event) {
    event.preventDefault();
    TreeClearDropMarks();
    if (!gTreeDrag || gTreeDrag.item === row.item) return;
    var place = TreeDropPlace(element, event);
    var copy = event.ctrlKey ? 1 : 0;
    var text;
    if (place === 'in') {
      text = 'tree_on_drag;' + gTreeDrag.item + ';in;' + row.item + ';' + row.item + ';' + copy;
    } else {
      text = 'tree_on_drag;' + gTreeDrag.item + ';' + (place === 'above' ? 'up' : 'down') + ';' + row.parent + ';' +
             row.item + ';' + copy;
    }
    gTreeDrag = null;
    ShellCommand(text);
  });
}

function TreeDropPlace(element, event) {
  var box = element.getBoundingClientRect();
  var y = (event.clientY - box.top) / Math.max(1, box.height);
  return y < 0.25 ? 'above' : y > 0.75 ? 'below' : 'in';
}

function TreeClearDropMarks() {
  var marked = document.querySelectorAll('.drop_above, .drop_below, .drop_in');
  for (var i = 0; i < marked.length; ++i) marked[i].classList.remove('drop_above', 'drop_below', 'drop_in');
}

function TreeSetUp() {
  document.getElementById('tree_new_folder').addEventListener('click', function () {
    var target = TreeTarget();
    if (target) ShellCommand('tree_create_folder;' + target);
  });
  document.getElementById('tree_delete').addEventListener('click', function () {
    var target = TreeTarget();
    if (target) ShellCommand('tree_delete;' + target);
  });
  var list = document.getElementById('tree_list');
  list.addEventListener('pointerdown', TreeHoldDrawing);
  document.addEventListener('pointerup', TreeReleaseDrawing);
  document.addEventListener('pointercancel', TreeReleaseDrawing);
  document.addEventListener('dragend', TreeReleaseDrawing);
  // A click on the empty part of the list is a click on empty canvas.
  list.addEventListener('click', function (event) {
    if (event.target === this && !gTree.options && TreeCanSelect()) ShellCommand('on_mouse_left_clicked');
  });
  TreeLanguageChanged();
  TreeDraw();
}
