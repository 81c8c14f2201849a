// Widget components drawn on a canvas: the wave displays (WAVE, DCWAVE) and the MPX display.
(function (kv) {
  const { WT, P } = kv;

  const WAVE_RGB = '63, 191, 237';
  function strokeColumn(ctx, x, top, bottom, rgb, alpha) {
    if (bottom < top) return;
    ctx.fillStyle = 'rgba(' + rgb + ', ' + alpha + ')';
    ctx.fillRect(x, top, 1, bottom - top + 1);
  }
  function drawWave(ctx, pic, view) {
    const W = pic.width; const H = pic.height; const d = pic.words;
    let i = 0;
    const clear = d[i++]; const shift = d[i++]; const first = d[i++];
    view.span = (d[i] | (d[i + 1] << 16)) >>> 0; i += 2;
    if (clear) { ctx.fillStyle = 'rgba(38, 38, 38, 0.1)'; ctx.fillRect(0, 0, W, H); }
    else if (shift > 0) {
      ctx.drawImage(ctx.canvas, shift, 0, W - shift, H, 0, 0, W - shift, H);
      ctx.fillStyle = 'rgb(38, 38, 38)';
      ctx.fillRect(Math.max(0, W - shift - 3), 0, shift + 3, H);
    }
    for (let x = first; x < W && i + 8 <= d.length; x++, i += 8) {
      if (!clear && shift === 0) { ctx.fillStyle = 'rgb(38, 38, 38)'; ctx.fillRect(x, 0, 1, H); }
      const ranges = [[d[i], d[i + 5], 0.4], [d[i + 1], d[i + 4], 0.7], [d[i + 2], d[i + 3], 1]];
      const upper = d[i + 6]; const lower = d[i + 7];
      for (const [top, bottom, alpha] of ranges) {
        strokeColumn(ctx, x, top, bottom, WAVE_RGB, alpha);
        strokeColumn(ctx, x, top, Math.min(bottom, upper - 1), '255, 50, 0', alpha);
        strokeColumn(ctx, x, Math.max(top, lower + 1), bottom, '255, 50, 0', alpha);
      }
    }
    ctx.fillStyle = 'rgb(100, 100, 100)';
    for (const y of [Math.floor(H / 7), Math.floor(H / 2), Math.floor(H - H / 7)]) ctx.fillRect(0, y, W, 1);
  }
  function drawMpx(ctx, pic, view) {
    const W = pic.width; const H = pic.height; const d = pic.words;
    if (view.previous) for (let x = 0; x < view.previous.length; x++) {
      const p = view.previous[x];
      strokeColumn(ctx, x, p[0], p[1], '120, 120, 120', 1);
    }
    ctx.fillStyle = 'rgba(38, 38, 38, 0.1)';
    ctx.fillRect(0, 0, W, H);
    const prev = [];
    for (let x = 0, i = 0; x < W && i + 6 <= d.length; x++, i += 6) {
      strokeColumn(ctx, x, d[i], d[i + 5], WAVE_RGB, 0.4);
      strokeColumn(ctx, x, d[i + 1], d[i + 4], WAVE_RGB, 0.7);
      strokeColumn(ctx, x, d[i + 2], H - 1, WAVE_RGB, 1);
      prev.push([d[i], d[i + 5]]);
    }
    view.previous = prev;
    ctx.fillStyle = 'rgb(100, 100, 100)';
    for (let k = 1; k <= 8; k++) ctx.fillRect(0, Math.floor(k * H / 9), W, 1);
  }
  function spanText(span) {
    if (span == null) return 'n/a';
    const s = span / 2048;
    if (s >= 1) return s.toFixed(1) + 's';
    if (s >= 0.001) return Math.floor(s * 1000) + 'ms';
    return Math.floor(s * 1e6) + 'µs';
  }

  Vue.component('kv-canvas', {
    props: ['w'],
    data() { return { hover: false, span: null }; },
    mounted() {
      const w = this.w;
      let index = w.view.findIndex((v) => v.destroyed);
      if (index < 0) { index = w.view.length; w.view.push({}); }
      const view = Object.assign(w.view[index], {
        browserWidth: 0, browserHeight: 0, viewing: false, destroyed: false, forced: true, is_new: true, resized: false,
        dirty: 0, dirty_value: 0, previous: null, span: null,
      });
      this.view = view;
      this.viewIndex = index;
      const canvas = this.$refs.canvas;
      view.onPicture = (pic) => this.draw(pic);
      this.observer = new ResizeObserver(() => this.resize());
      this.observer.observe(this.$refs.box);
      this.intersection = new IntersectionObserver((e) => { this.visible = e[0].isIntersecting; this.resize(); });
      this.intersection.observe(this.$refs.box);
      this.canvas = canvas;
    },
    beforeDestroy() {
      this.observer.disconnect();
      this.intersection.disconnect();
      this.view.destroyed = true;
      this.view.viewing = false;
      this.view.onPicture = null;
    },
    methods: {
      resize() {
        const box = this.$refs.box;
        const max = P.maxWidth[this.w.type] || 1024;
        const width = Math.min(Math.ceil(box.clientWidth), max);
        const height = Math.ceil(box.clientHeight);
        const v = this.view;
        if (width <= 0 || height <= 0 || this.visible === false) { v.viewing = false; return; }
        this.canvas.style.width = width + 'px';
        this.canvas.style.height = height + 'px';
        Object.assign(v, { viewing: true, is_new: true, forced: true, browserWidth: width, browserHeight: height });
      },
      draw(pic) {
        const canvas = this.canvas;
        const v = this.view;
        if (!pic.width || !pic.height || !this.w.active) return;
        const ctx = canvas.getContext('2d');
        if (canvas.width !== pic.width || canvas.height !== pic.height || v.is_new) {
          canvas.width = pic.width; canvas.height = pic.height; v.is_new = false; v.previous = null;
          ctx.fillStyle = 'rgb(38, 38, 38)'; ctx.fillRect(0, 0, pic.width, pic.height);
        }
        if (!this.w.enabled) { ctx.fillStyle = 'rgb(64, 70, 71)'; ctx.fillRect(0, 0, pic.width, pic.height); return; }
        if (this.w.type === WT.MPX) drawMpx(ctx, pic, v);
        else drawWave(ctx, pic, v);
        this.span = v.span;
      },
      zoom(amount) { P.SetZoom(this.w, amount, this.viewIndex); },
    },
    computed: { spanText() { return spanText(this.span); }, isWave() { return this.w.type !== WT.MPX; } },
    template: `
      <div class="kv-canvas-box" ref="box" @mouseenter="hover = true" @mouseleave="hover = false">
        <canvas ref="canvas" class="kv-canvas" :id="'canvas' + w.id"></canvas>
        <div v-if="isWave && w.editable && hover" class="kv-canvas-overlay">
          <span class="kv-span">{{ spanText }}</span>
          <button type="button" class="btn btn-sm btn-light" title="Zoom in" @click="zoom(-10)"><i class="fas fa-magnifying-glass-plus"></i></button>
          <button type="button" class="btn btn-sm btn-light" title="Zoom out" @click="zoom(10)"><i class="fas fa-magnifying-glass-minus"></i></button>
        </div>
      </div>`,
  });
})(kv);
