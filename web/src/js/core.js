// Client core: the instance prefixes of the URLs, the protocol instance and the widget look-ups that
// every other file of the client uses (shared through `kv`, the client's own namespace).
(function (kv) {
  const WT = WIDGETTYPE;
  const TITLE_WIDGET = 10855;

  function determineUrlInstancePrefix() {
    const m = /^\/instance(\d+)/.exec(window.location.pathname);
    return m && Number(m[1]) !== 0 ? GLOBAL_PREFIX + 'instance' + Number(m[1]) + '/' : GLOBAL_PREFIX;
  }
  function determineUrlInstancePrefix_noglobalprefix() {
    const m = /^\/instance(\d+)/.exec(window.location.pathname);
    return m && Number(m[1]) !== 0 ? '/instance' + Number(m[1]) + '/' : '/';
  }
  function determineUrlInstancePrefix_noDuplicateInstance(url) {
    return url.startsWith('instance') ? GLOBAL_PREFIX + url : determineUrlInstancePrefix() + url;
  }
  window.determineUrlInstancePrefix = determineUrlInstancePrefix;
  window.determineUrlInstancePrefix_noglobalprefix = determineUrlInstancePrefix_noglobalprefix;
  window.determineUrlInstancePrefix_noDuplicateInstance = determineUrlInstancePrefix_noDuplicateInstance;

  const P = KestravaProtocol.createProtocol({
    WIDGETTYPE: WT, T: T, WIDGETS: WIDGETS, MAX_KOEK_ERRORS: MAX_KOEK_ERRORS,
    sha256: sha256, log: (m) => console.log(m), reactive: (o) => Vue.observable(o),
    linkUrl: determineUrlInstancePrefix_noDuplicateInstance,
    maxWidth: {
      [WT.WAVE]: MAX_SIZE_X_WAVE, [WT.DCWAVE]: MAX_SIZE_X_WAVE, [WT.MPX]: MAX_SIZE_X_MPX, [WT.RF]: MAX_SIZE_X_RF,
      [WT.PEQ]: MAX_SIZE_X_PEQ, [WT.SPECTRUM]: MAX_SIZE_X_SPECTRUM, [WT.MBBANDS]: MAX_SIZE_X_MBBANDS,
      [WT.KESTRAVARECEIVER]: MAX_SIZE_X_KVRARECEIVER,
    },
  });
  const getWidget = P.getWidget;
  const declared = (id) => Object.prototype.hasOwnProperty.call(T, id);

  Object.assign(kv, { WT, TITLE_WIDGET, P, getWidget, declared, determineUrlInstancePrefix,
    determineUrlInstancePrefix_noglobalprefix });
})(kv);
