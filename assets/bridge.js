// The page's half of the UI layer: applies the renderer's patches to the DOM,
// sends events and script results to the program through the QWebChannel, and
// runs the scripts the program evaluates. Messages sent before the channel is
// ready wait in a queue.
(() => {
  'use strict';

  const SVG = 'http://www.w3.org/2000/svg';
  const AsyncFunction = Object.getPrototypeOf(async function () {}).constructor;
  const nodes = new Map([[0, document.getElementById('main')]]);
  const inboxes = new Map();
  const waiting = [];
  let channel = null;

  function post(message) {
    let text;
    try {
      text = JSON.stringify(message);
    } catch (e) {
      text = JSON.stringify({ ...message, v: null });  // a value JSON cannot carry
    }
    if (channel) channel.post(text);
    else waiting.push(text);
  }

  // --- Events ---------------------------------------------------------------
  // `flags` are the listener's options: "p" prevents the default action (a form's
  // submit, a link's navigation), "s" stops the event at this element.
  function listener(id, name, flags) {
    const prevent = flags.includes('p');
    const stop = flags.includes('s');
    return (e) => {
      if (prevent) e.preventDefault();
      if (stop) e.stopPropagation();
      const el = e.currentTarget;
      const message = { t: 'event', id, name };
      if (name === 'input') {
        message.value = String(el.value ?? '');
        (el.__mqTyped ??= []).push(message.value);
      } else if (name === 'change') {
        const box = el.type === 'checkbox' || el.type === 'radio';
        message.value = box ? String(!!el.checked) : String(el.value ?? '');
      } else if (name === 'keydown') {
        message.key = e.key;
      }
      post(message);
    };
  }

  // --- Patches ----------------------------------------------------------------
  // A field's text as the program renders it may be one the user typed a moment
  // ago, while newer keystrokes are still on their way to the program: that echo
  // is not put back over them, or they would be lost. A text the user did not type
  // (a refusal, another editor's change) is always shown.
  function setValue(el, value) {
    const typed = el.__mqTyped;
    const at = typed ? typed.lastIndexOf(value) : -1;
    if (at >= 0) {
      typed.splice(0, at + 1);
      if (typed.length) return;  // a newer text follows this one
    } else if (typed) {
      typed.length = 0;
    }
    if (el.value !== value) el.value = value;
  }

  function setAttr(el, name, value) {
    if (name === 'value' && 'value' in el) {
      setValue(el, value);
    } else if (name === 'checked' && 'checked' in el) {
      el.checked = true;
    } else if (name === 'selected' && 'selected' in el) {
      el.selected = true;
    }
    el.setAttribute(name, value);
  }

  function removeAttr(el, name) {
    if (name === 'value' && 'value' in el) el.value = '';
    else if (name === 'checked' && 'checked' in el) el.checked = false;
    else if (name === 'selected' && 'selected' in el) el.selected = false;
    el.removeAttribute(name);
  }

  function forget(node) {
    if (node.__mqid !== undefined) nodes.delete(node.__mqid);
    for (const child of node.childNodes) forget(child);
  }

  function made(id, node) {
    node.__mqid = id;
    nodes.set(id, node);
  }

  function apply(ops) {
    for (const op of ops) {
      switch (op[0]) {
        case 'ce': made(op[1], document.createElement(op[2])); break;
        case 'cs': made(op[1], document.createElementNS(SVG, op[2])); break;
        case 'ct': made(op[1], document.createTextNode(op[2])); break;
        case 'cp': made(op[1], document.createComment('')); break;
        case 'sa': setAttr(nodes.get(op[1]), op[2], op[3]); break;
        case 'ra': removeAttr(nodes.get(op[1]), op[2]); break;
        case 'st': nodes.get(op[1]).nodeValue = op[2]; break;
        case 'l': {
          const el = nodes.get(op[1]);
          const fn = listener(op[1], op[2], op[3] || '');
          el.__mqon = el.__mqon || {};
          if (el.__mqon[op[2]]) el.removeEventListener(op[2], el.__mqon[op[2]]);  // new options
          el.__mqon[op[2]] = fn;
          el.addEventListener(op[2], fn);
          break;
        }
        case 'u': {
          const el = nodes.get(op[1]);
          if (el.__mqon && el.__mqon[op[2]]) {
            el.removeEventListener(op[2], el.__mqon[op[2]]);
            delete el.__mqon[op[2]];
          }
          break;
        }
        case 'ap': nodes.get(op[1]).appendChild(nodes.get(op[2])); break;
        case 'ib': {
          const before = nodes.get(op[1]);
          before.parentNode.insertBefore(nodes.get(op[2]), before);
          break;
        }
        case 'rm': {
          const node = nodes.get(op[1]);
          node.remove();
          forget(node);
          break;
        }
      }
    }
  }

  // The first render, parsed with the page: its nodes are taken for the patch's
  // own when each has the kind and the parent the patch gives it (`order`, in
  // document order); then only what markup cannot carry is applied: listeners,
  // and the values that are properties as well as attributes. Anything else (the
  // parser moved a node) and the markup goes, and the patch builds it.
  const KINDS = { e: Node.ELEMENT_NODE, t: Node.TEXT_NODE, c: Node.COMMENT_NODE };
  const PROPERTIES = new Set(['value', 'checked', 'selected']);

  function attach(order, ops) {
    const root = nodes.get(0);
    const walker = document.createTreeWalker(
      root, NodeFilter.SHOW_ELEMENT | NodeFilter.SHOW_TEXT | NodeFilter.SHOW_COMMENT);
    const found = new Map([[0, root]]);
    let same = true;
    let i = 0;
    for (let node = walker.nextNode(); node; node = walker.nextNode(), i++) {
      const expected = order[i];
      if (!expected || node.nodeType !== KINDS[expected[1]] || node.parentNode !== found.get(expected[2])) {
        same = false;
        break;
      }
      found.set(expected[0], node);
    }
    if (!same || i !== order.length) {
      root.replaceChildren();
      apply(ops);
      return;
    }
    for (const [id, node] of found) if (id !== 0) made(id, node);
    apply(ops.filter((op) => op[0] === 'l' || (op[0] === 'sa' && PROPERTIES.has(op[2]))));
  }

  // --- Scripts and their channels -----------------------------------------------
  function inbox(id) {
    let box = inboxes.get(id);
    if (!box) {
      box = { values: [], readers: [] };
      inboxes.set(id, box);
    }
    return box;
  }

  function evaluate(id, script) {
    const send = (value) => post({ t: 'send', id, v: value === undefined ? null : value });
    const recv = () => new Promise((resolve) => {
      const box = inbox(id);
      if (box.values.length) resolve(box.values.shift());
      else box.readers.push(resolve);
    });
    let run;
    try {
      run = new AsyncFunction('send', 'recv', script);
    } catch (e) {
      post({ t: 'result', id, ok: false, v: String(e) });
      return;
    }
    run(send, recv).then(
      (value) => post({ t: 'result', id, ok: true, v: value === undefined ? null : value }),
      (error) => post({ t: 'result', id, ok: false, v: String(error) }));
  }

  function send(id, value) {
    const box = inbox(id);
    if (box.readers.length) box.readers.shift()(value);
    else box.values.push(value);
  }

  function drop(id) {
    inboxes.delete(id);
  }

  window.__mq = { apply, attach, eval: evaluate, send, drop };

  new QWebChannel(qt.webChannelTransport, (ch) => {
    channel = ch.objects.mq;
    for (const text of waiting.splice(0)) channel.post(text);
    channel.post(JSON.stringify({ t: 'ready' }));
  });
})();
