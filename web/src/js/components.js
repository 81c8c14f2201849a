// What the widget and layout components share: option and context defaults, whether a layout item has
// anything to show, and the mixin that tells the update cycle which widgets are on the page.
(function (kv) {
  const { WT, getWidget, declared, SetActiveWidget } = kv;

  function mergeOptions(list) {
    return Object.assign({ renderAsIcon: '', sizePolicy: '', withPasteIcon: false, mono: false }, ...(list || []));
  }
  function mergeContext(ctx) {
    return Object.assign({ vertical: false, compact: false, inGroup: false, asLabel: false, small: false, right: false, inMenu: false }, ctx || {});
  }
  // Is anything inside a layout item active (declared and reported shown by the server)?
  function itemActive(item) {
    if (!item || typeof item !== 'object') return false;
    if (item.widget !== undefined) return declared(item.widget) && T[item.widget] !== WT.OMITTED && getWidget(item.widget).active;
    if (item.group !== undefined) return (item.widgets || []).some(itemActive);
    if (item.togglePage !== undefined) return declared(item.togglePage) && getWidget(item.togglePage).active;
    if (item.listGroup !== undefined) return declared(item.listGroup) && getWidget(item.listGroup).active;
    if (item.menu !== undefined) {
      return declared(item.menu) && getWidget(item.menu).active &&
        ((item.menuWidgets || []).some(itemActive) || (item.menuColumns || []).some((c) => (c.menuWidgets || []).some(itemActive)));
    }
    if (item.controlGroup !== undefined) return (item.controlGroupContents || []).some(itemActive);
    if (item.section !== undefined) return (item.sectionContents || []).some(itemActive);
    return false;
  }
  // A toggle for advanced items only where one of them is there to be shown.
  function hasAdvanced(items) { return (items || []).some((i) => i && i.advanced && itemActive(i)); }

  // The widget components take `options` and `context` whether they use them or not: never as attributes.
  Vue.mixin({ inheritAttrs: false });

  const mountMixin = {
    created() { this.mountIds().forEach((id) => SetActiveWidget(getWidget(id), true)); },
    beforeDestroy() { this.mountIds().forEach((id) => SetActiveWidget(getWidget(id), false)); },
  };

  // A field takes input only while the server lets this client edit it and its row is enabled: a
  // greyed row (a switched-off destination's address, say) would otherwise take a value and keep it.
  const inputMixin = {
    computed: { takesInput() { return this.w.editable && this.w.enabled; } },
  };

  Object.assign(kv, { mergeOptions, mergeContext, itemActive, hasAdvanced, mountMixin, inputMixin });
})(kv);
