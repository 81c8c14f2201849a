// Widget components of the display family: one- and two-channel meters, their dB scale and the message list.
(function (kv) {
  const { WT, P } = kv;

  // Meters: fractions 0..1 of the bar; negative values are not drawn.
  function meterBars(v, origin, inverted) {
    const f = (x) => (inverted && x >= 0 ? 1 - x : x);
    const bars = [];
    const main = f(v.main); const extra = f(v.extra); const overlay = f(v.overlay); const median = f(v.median);
    if (origin) {
      const o = origin;
      const value = main >= o ? main : extra;
      if (value >= 0) bars.push({ cls: 'kv-meter-main', from: Math.min(o, value), to: Math.max(o, value) });
    } else {
      if (main >= 0) bars.push({ cls: 'kv-meter-main', from: 0, to: main });
      if (extra > main && extra >= 0) bars.push({ cls: 'kv-meter-extra', from: Math.max(0, main), to: extra });
    }
    if (overlay >= 0) bars.push({ cls: v.gate ? 'kv-meter-gate' : 'kv-meter-overlay', from: 0, to: overlay });
    if (median >= 0) bars.push({ cls: 'kv-meter-median', from: median, to: median });
    return bars;
  }
  Vue.component('kv-meter', {
    props: ['w', 'options', 'context'],
    computed: {
      rows() {
        const w = this.w;
        const inverted = w.scale.range < 0;
        if (w.type === WT.DISPLAYONE) {
          if (this.options.mono) console.log('Widget ' + w.id + ' does not support option \'mono\'');
          return [{ bars: meterBars(w.meter, w.origin, inverted), alt: !!w.meter.scheme }];
        }
        const m = w.meters;
        if (!m) return [];
        const side = (i) => ({ main: m.main[i], extra: m.extra[i], overlay: m.overlay[i], median: m.median[i], gate: m.gate });
        if (this.options.mono) {
          const avg = (a) => (a[0] < 0 || a[1] < 0 ? -1 : (a[0] + a[1]) / 2);
          const v = { main: avg(m.main), extra: avg(m.extra), overlay: avg(m.overlay), median: avg(m.median), gate: m.gate };
          return [{ bars: meterBars(v, w.origin, inverted), alt: m.scheme[0] || m.scheme[1] }];
        }
        return [0, 1].map((i) => ({ bars: meterBars(side(i), w.origin, inverted), alt: m.scheme[i] }));
      },
    },
    template: `
      <div class="kv-meters" :class="{ 'kv-vertical': context.vertical }" :title="w.label">
        <div v-for="(row, r) in rows" :key="r" class="kv-meter" :class="{ 'kv-meter-alt': row.alt }">
          <div v-for="(b, i) in row.bars" :key="i" :class="b.cls"
               :style="context.vertical ? { bottom: (b.from * 100) + '%', height: ((b.to - b.from) * 100) + '%' }
                                        : { left: (b.from * 100) + '%', width: ((b.to - b.from) * 100) + '%' }"></div>
        </div>
        <div v-if="w.meter && w.meter.error" class="kv-meter-error">{{ w.meter.error }}</div>
      </div>`,
  });

  Vue.component('kv-dbs', {
    props: ['w'],
    computed: {
      units() {
        const s = this.w.scale;
        const n = Math.abs(s.range);
        const d = s.range >= 0 ? s.start + s.range : s.start;
        const out = [];
        for (let i = 0; i < n; i++) {
          const value = d - i;
          const tick = s.secondary_step && value % s.secondary_step === 0;
          const label = i > 0 && s.primary_step && value % s.primary_step === 0 ? (value >= 0 ? '+' : '') + value : '';
          out.push({ tick: tick, label: label });
        }
        return out;
      },
    },
    template: `<div class="kv-scale"><div v-for="(u, i) in units" :key="i" class="kv-scale-unit" :class="{ 'kv-tick': u.tick }"><span v-if="u.label">{{ u.label }}</span></div></div>`,
  });

  Vue.component('kv-errors', {
    props: ['w'],
    data() { return { open: false }; },
    computed: {
      entries() { return this.w.errors.map((e, i) => Object.assign({ index: i }, e)).filter((e) => e.count > 0); },
    },
    methods: {
      toggle() {
        this.open = !this.open;
        if (this.open) this.$nextTick(() => { this.popper = new Popper(this.$refs.button, this.$refs.panel, { placement: 'bottom-end' }); });
      },
      outside(ev) { if (this.open && !this.$el.contains(ev.target)) { this.open = false; } },
      dismiss(i) { P.ClearError(this.w, i); },
      clearAll() { this.w.errors.forEach((e, i) => P.ClearError(this.w, i)); },
    },
    mounted() { document.addEventListener('click', this.outside); },
    beforeDestroy() { document.removeEventListener('click', this.outside); if (this.popper) this.popper.destroy(); },
    template: `
      <div class="kv-errors">
        <button type="button" ref="button" class="btn btn-sm kv-icon-button" :class="{ 'kv-alert': entries.length }" @click="toggle" title="Log">
          <i class="fas fa-triangle-exclamation"></i></button>
        <div v-show="open" ref="panel" class="card kv-error-panel">
          <div class="card-header">Log</div>
          <div class="card-body">
            <div v-if="!entries.length" class="text-muted">No messages</div>
            <div v-for="e in entries" :key="e.index" class="card kv-error-entry">
              <div class="card-body p-2">{{ e.text }} <a href="#" class="float-right" @click.prevent="dismiss(e.index)">Dismiss</a></div>
              <div class="card-footer p-1 small text-muted">{{ e.time }}<span v-if="e.count > 1" class="float-right">{{ e.count }}x</span></div>
            </div>
            <a href="#" @click.prevent="clearAll">Clear all</a>
          </div>
        </div>
      </div>`,
  });
})(kv);
