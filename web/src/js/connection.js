// Connection and update cycle: which widgets the page shows, the request built from them, the
// WebSocket (HTTP POST as fallback) and the frame loop that sends a request and decodes its reply.
(function (kv) {
  const { WT, P, getWidget, determineUrlInstancePrefix, determineUrlInstancePrefix_noglobalprefix } = kv;

  const status = Vue.observable({
    errorStatus: -1, text: '', retrying: false, retryIn: -1, usingWebsocket: true, websocketOpen: false,
    errorCount: 0, requestInProgress: false, requestStepCount: 0, lastUrl: '',
    xhrUrlPrefix: determineUrlInstancePrefix(), wsUrlPrefix: determineUrlInstancePrefix_noglobalprefix(),
  });
  window.lmxConnectionStatus = status;
  const mounted = new Map();
  const triggers = new Set();
  let pendingReply = null;
  let socket = null;
  let polling = false;
  let awaitingJudgement = [];  // the typed texts of the request under way

  function SetActiveWidget(w, isMounted) {
    if (!P.isKnown(w) || w.type === WT.OMITTED) return;
    const n = mounted.get(w.id) || 0;
    if (isMounted) {
      w.forced = true;
      mounted.set(w.id, n + 1);
    } else if (n <= 1) mounted.delete(w.id);
    else mounted.set(w.id, n - 1);
  }
  function AddTrigger(id) { triggers.add(Number(id)); }

  // Typed text goes before the buttons in the same request, so that a button pressed right after
  // typing ("Log in", "Apply changes") acts on what was typed.
  function buildRequest() {
    const ratio = window.devicePixelRatio || 1;
    const ids = [...mounted.keys()];
    const isButton = (id) => getWidget(id).type === WT.BUTTON;
    let segments = '';
    for (const id of ids) if (!isButton(id)) segments += P.GenerateWidgetSegments(getWidget(id), ratio);
    for (const id of triggers) {
      const w = getWidget(id);
      if (w.type !== WT.BUTTON) continue;
      w.dirty = 1;
      segments += P.GenerateWidgetSegment(w, 0, 0, 0, true, w.requestInitial);
    }
    triggers.clear();
    for (const id of ids) if (isButton(id)) segments += P.GenerateWidgetSegments(getWidget(id), ratio);
    awaitingJudgement = P.TakeSentTyped();
    return 'update' + GUI_INDEX + '/' + segments;
  }

  function received(bytes) {
    pendingReply = bytes;
    status.errorCount = 0;
    status.requestInProgress = false;
    status.errorStatus = -1;
    status.retrying = false;
  }

  function openSocket() {
    if (socket) socket.close();
    status.requestInProgress = true;
    status.websocketOpen = false;
    const ws = new WebSocket('ws://' + window.lmxUrl + '/' + determineUrlInstancePrefix() + 'websocket/');
    ws.binaryType = 'arraybuffer';
    socket = ws;
    ws.onopen = () => {
      if (socket !== ws) return;
      Object.assign(status, { requestInProgress: false, errorCount: 0, errorStatus: -1, retrying: false, websocketOpen: true });
    };
    ws.onclose = (ev) => {
      if (socket !== ws) return;
      Object.assign(status, { requestInProgress: false, errorStatus: 0, text: 'Server unreachable', retrying: true, websocketOpen: false });
      if (ev.code !== 1000) status.errorCount++;
    };
    ws.onerror = () => {
      if (socket !== ws) return;
      status.requestInProgress = false;
      status.retrying = true;
      status.errorCount++;
    };
    ws.onmessage = (ev) => {
      const bytes = new Uint8Array(ev.data);
      const code = (bytes[0] << 8) | bytes[1];
      if (code === 0) received(bytes.subarray(2));
      else if (code === 409) Object.assign(status, { errorStatus: 409, text: 'Session expired', retrying: false, requestInProgress: false });
      else Object.assign(status, { errorStatus: code, text: 'Error ' + code, retrying: false, requestInProgress: false });
    };
  }

  function sendWebsocket() {
    if (!WEBSOCKETS_SUPPORTED || status.errorCount >= 10) {
      const tooMany = status.errorCount >= 10;
      status.errorCount = 0;
      status.retrying = true;
      status.usingWebsocket = false;
      if (socket) { const s = socket; socket = null; s.close(); }
      if (tooMany) console.log('Too many websocket errors, falling back to http');
      return;
    }
    if (!socket || (socket.readyState !== WebSocket.OPEN && socket.readyState !== WebSocket.CONNECTING)) {
      openSocket();
      return;
    }
    if (socket.readyState !== WebSocket.OPEN) return;
    let text;
    if (status.errorCount === 0) text = status.wsUrlPrefix + buildRequest();
    else if (status.retrying) { console.log('No response, resending previous request.'); text = status.lastUrl; }
    else return;
    status.lastUrl = text;
    status.requestInProgress = true;
    socket.send(text);
  }

  function post(url, onDone) {
    const xhr = new XMLHttpRequest();
    xhr.open('POST', url, true);
    xhr.timeout = 6000;
    xhr.responseType = 'arraybuffer';
    xhr.onloadend = () => onDone(xhr);
    xhr.send('');
  }

  function startReconnectPoll() {
    polling = true;
    status.requestInProgress = true;
    status.retryIn = 5;
    const url = 'http://' + window.lmxUrl + status.xhrUrlPrefix + 'update' + GUI_INDEX + '/';
    let waiting = false;
    setInterval(() => {
      if (waiting) return;
      if (status.retryIn > 0) { status.retryIn -= 1; return; }
      waiting = true;
      post(url, (xhr) => {
        waiting = false;
        if (xhr.status === 0) status.retryIn = 10;
        else window.location.reload();
      });
    }, 1000);
  }

  function sendHttp() {
    let url;
    if (status.errorCount === 0) url = 'http://' + window.lmxUrl + status.xhrUrlPrefix + buildRequest();
    else if (status.retrying) {
      if (status.errorCount >= 10) {
        status.errorCount = 0;
        startReconnectPoll();
        return;
      }
      console.log('NO RESPONSE: RESENDING PREVIOUS REQUEST!');
      url = status.lastUrl;
    } else return;
    status.lastUrl = url;
    status.requestInProgress = true;
    post(url, (xhr) => {
      if (polling) return;
      if (xhr.status === 200) received(new Uint8Array(xhr.response || new ArrayBuffer(0)));
      else if (xhr.status === 0) {
        status.errorCount++;
        Object.assign(status, { errorStatus: 0, text: 'Server unreachable', retrying: true, requestInProgress: false });
      } else if (xhr.status === 409) {
        Object.assign(status, { errorStatus: 409, text: xhr.statusText + '; session expired', retrying: false, requestInProgress: false });
      } else {
        Object.assign(status, { errorStatus: xhr.status, text: xhr.statusText, retrying: false, requestInProgress: false });
      }
    });
  }

  function sendRequest() {
    if (polling) return;
    if (status.usingWebsocket) sendWebsocket();
    else sendHttp();
  }

  function step() {
    if (status.usingWebsocket && !status.websocketOpen && status.requestStepCount >= 0) {
      status.requestStepCount++;
      if (status.requestStepCount > 10000) {
        console.log('Websockets appear to fail, falling back to non-websocket connection now. This will use more bandwidth. Restarting the browser might help.');
        status.usingWebsocket = false;
        status.requestInProgress = false;
      }
    } else if (status.websocketOpen) status.requestStepCount = -1;
    if (pendingReply) {
      const reply = pendingReply;
      const typed = awaitingJudgement;
      pendingReply = null;
      awaitingJudgement = [];
      sendRequest();
      P.decodeReply(reply);
      P.JudgeTyped(typed);
    } else if (!status.requestInProgress) sendRequest();
    if (status.errorStatus < 0 || status.retrying) window.requestAnimationFrame(step);
  }

  window.addEventListener('beforeunload', () => { if (socket) socket.close(1000); });

  Object.assign(kv, { status, SetActiveWidget, AddTrigger, step });
})(kv);
