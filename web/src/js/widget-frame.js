// The frame around every widget: which component draws a type, its header (label, a slider's value
// box), and its disabled, read-only and full-width marks.
(function (kv) {
  const { WT, P, getWidget, declared, mergeOptions, mergeContext, mountMixin } = kv;

  const COMPONENT = {
    [WT.BOOL_CHECK]: 'kv-bool', [WT.BOOL_SWITCH]: 'kv-bool', [WT.BOOL_STATUS]: 'kv-status', [WT.SLIDER]: 'kv-slider',
    [WT.HEX]: 'kv-text', [WT.DEC]: 'kv-text', [WT.STRING]: 'kv-text', [WT.ENUM]: 'kv-enum', [WT.ENUMACTION2]: 'kv-enum',
    [WT.BUTTON]: 'kv-button', [WT.LINK]: 'kv-link', [WT.DISPLAYONE]: 'kv-meter', [WT.DISPLAYTWO]: 'kv-meter',
    [WT.DISPLAYDBS]: 'kv-dbs', [WT.CORVIXKOEKERROR]: 'kv-errors', [WT.WAVE]: 'kv-canvas', [WT.DCWAVE]: 'kv-canvas',
    [WT.MPX]: 'kv-canvas', [WT.LISTMANAGER]: 'kv-list-count',
  };
  const NO_HEADER = new Set([WT.DISPLAYDBS, WT.WAVE, WT.DCWAVE, WT.MPX, WT.MBBANDS, WT.PEQ, WT.RF, WT.SPECTRUM,
    WT.KESTRAVARECEIVER, WT.DISPLAYONE, WT.DISPLAYTWO, WT.BUTTON, WT.CORVIXKOEKERROR, WT.ENUMACTION2, WT.ENUMACTION2A, WT.LINK]);
  const FULL_WIDTH = new Set([WT.WAVE, WT.DCWAVE, WT.MPX, WT.DISPLAYONE, WT.DISPLAYTWO, WT.DISPLAYDBS, WT.SLIDER, WT.LINK]);

  Vue.component('template-widget', {
    mixins: [mountMixin],
    props: { id: Number, widgetOptions: Array, context: Object, governedBy: { type: Number, default: -1 } },
    computed: {
      w() { return getWidget(this.id); },
      opts() { return mergeOptions(this.widgetOptions); },
      ctx() { return mergeContext(this.context); },
      omitted() { return !declared(this.id) || this.w.type === WT.OMITTED; },
      component() { return P.isKnown(this.w) ? COMPONENT[this.w.type] : 'kv-unknown'; },
      governor() { return this.governedBy >= 0 ? getWidget(this.governedBy) : null; },
      disabled() {
        if (this.w.type === WT.BOOL_STATUS) return false;
        return !this.w.enabled || (this.governor && !(this.governor.show_inverted ? !this.governor.value : this.governor.value));
      },
      header() {
        const w = this.w; const c = this.ctx;
        if (c.small || c.inGroup || c.vertical || NO_HEADER.has(w.type) || !P.isKnown(w)) return false;
        if ((w.type === WT.BOOL_CHECK || w.type === WT.BOOL_SWITCH) && this.opts.renderAsIcon) return false;
        if (w.type === WT.HEADER) return false;
        return true;
      },
      full() {
        const t = this.w.type;
        return FULL_WIDTH.has(t) || (t === WT.ENUM && !this.opts.renderAsIcon) || (t === WT.STRING && this.w.supports_newline);
      },
    },
    methods: { mountIds() { return this.omitted ? [] : [this.id]; } },
    template: `
      <div v-if="omitted || w.type === ${WT.HEADER}"></div>
      <div v-else-if="!w.active" class="kv-widget-placeholder" style="display:none"></div>
      <div v-else :id="'widget' + id" class="kv-widget" :data-type="w.type"
           :class="{ 'kv-disabled': disabled, 'kv-full': full, 'kv-readonly': !w.enabled,
                     'kv-status-enabled': w.type === ${WT.BOOL_STATUS} && w.enabled,
                     'kv-status-value': w.type === ${WT.BOOL_STATUS} && w.value, 'kv-small': ctx.small }">
        <span v-if="ctx.asLabel" class="kv-label">{{ w.label }}</span>
        <template v-else>
          <div v-if="header || ctx.compact" class="kv-widget-header">
            <label class="kv-label" :for="'input' + id">{{ ctx.compact ? '' : w.label }}</label>
            <kv-text v-if="w.type === ${WT.SLIDER} && !ctx.compact" :w="w" :header="true"></kv-text>
          </div>
          <component :is="component" :w="w" :options="opts" :context="ctx"></component>
        </template>
      </div>`,
  });
})(kv);
