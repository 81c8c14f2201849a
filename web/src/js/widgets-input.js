// Widget components of the input family: switches, status icons, buttons, links and uploads, text
// fields, sliders, drop-downs and the list count.
(function (kv) {
  const { WT, P, inputMixin } = kv;

  Vue.component('kv-unknown', {
    props: ['w'],
    template: '<div class="kv-unknown">UNKNOWN COMPONENT {{ w.id }}</div>',
  });

  Vue.component('kv-bool', {
    mixins: [inputMixin],
    props: ['w', 'options', 'context'],
    computed: {
      shownOn() { return this.w.show_inverted ? !this.w.value : !!this.w.value; },
    },
    methods: {
      toggle() { if (this.takesInput) P.SetBoolean(this.w, !this.w.value); },
    },
    template: `
      <button v-if="options.renderAsIcon" type="button" class="btn btn-sm kv-icon-button" :class="{ 'kv-dim': !shownOn }"
              :disabled="!takesInput" :title="w.label" @click="toggle">
        <i :class="options.renderAsIcon"></i><span v-if="context.small && !context.inMenu" class="ml-1">{{ w.label }}</span>
      </button>
      <div v-else class="custom-control" :class="w.type === ${WT.BOOL_SWITCH} ? 'custom-switch' : 'custom-checkbox'">
        <input type="checkbox" class="custom-control-input" :id="'input' + w.id" :checked="shownOn" :disabled="!takesInput"
               @click.prevent="toggle">
        <label class="custom-control-label" :for="'input' + w.id" @click.prevent="toggle">&nbsp;</label>
      </div>`,
  });

  Vue.component('kv-status', {
    props: ['w', 'options'],
    computed: {
      icon() { return this.options.renderAsIcon || (this.w.value ? 'fas fa-circle-check' : 'fas fa-circle-xmark'); },
    },
    template: '<span class="kv-status" :class="{ \'kv-status-on\': w.value, \'kv-status-active\': w.enabled }" :title="w.label"><i :class="icon"></i></span>',
  });

  Vue.component('kv-button', {
    props: ['w', 'options'],
    template: `<button type="button" class="btn btn-secondary btn-sm" :disabled="!w.enabled" @click="press" :title="w.label">
                 <i v-if="options.renderAsIcon" :class="options.renderAsIcon"></i><span v-else>{{ w.label }}</span></button>`,
    methods: { press() { P.SetButton(this.w); } },
  });

  Vue.component('kv-link', {
    props: ['w'],
    data() { return { chosen: false }; },
    mounted() { if (this.w.is_upload) this.makePond(); },
    watch: { 'w.is_upload'(v) { if (v) this.$nextTick(() => this.makePond()); } },
    beforeDestroy() { if (this.pond) this.pond.destroy(); },
    methods: {
      makePond() {
        if (this.pond || !this.$refs.file) return;
        this.pond = FilePond.create(this.$refs.file, {
          allowDrop: false, allowMultiple: false, instantUpload: false, credits: false,
          labelIdle: '<span class="filepond--label-action">Browse for files</span>',
          onaddfile: () => { this.chosen = true; }, onremovefile: () => { this.chosen = false; },
        });
      },
      upload() {
        const item = this.pond && this.pond.getFile();
        if (!item) return;
        const form = new FormData();
        form.append('selectedFile' + this.w.id, item.file, item.file.name);
        fetch(this.w.url, { method: 'POST', body: form }).catch((e) => console.log('Upload failed: ' + e));
      },
    },
    template: `
      <div v-if="w.is_upload" class="kv-upload">
        <input type="file" ref="file">
        <button type="button" class="btn btn-primary btn-sm" :disabled="!chosen || !w.enabled" @click="upload">{{ w.label }}</button>
      </div>
      <span v-else-if="w.enabled"><a :href="w.url">{{ w.label }}</a></span>
      <span v-else>{{ w.label }} (unavailable)</span>`,
  });

  const TEXT_FILTER = { [WT.DEC]: /[^0-9]/g, [WT.HEX]: /[^0-9a-fA-F]/g };
  Vue.component('kv-text', {
    mixins: [inputMixin],
    props: ['w', 'header'],
    data() { return { focused: false, entry: '', cancelled: false }; },
    computed: {
      // A slider's value box is as wide as its whole value with the unit.
      width() {
        const room = Math.min(64, this.w.max_len || 10);
        return this.header ? Math.max(room, (this.shownText || '').length + 1) : room;
      },
      shownText() {
        if (this.w.is_password) {
          if (this.focused || this.entry) return this.entry;
          return this.w.value_text === '*' ? '********' : '';
        }
        if (this.focused) return this.entry;
        return this.w.value_text;
      },
    },
    watch: {
      'w.value_text'(v) { if (this.w.is_password && v === '' && this.entry && !this.w.dirty) { this.entry = ''; this.w.entry = ''; } },
    },
    methods: {
      focus(ev) {
        this.focused = true;
        if (!this.w.is_password) this.entry = this.w.value_text_editable;
        this.$nextTick(() => ev.target.select());
      },
      // The typed text goes to the encoder only when the user leaves the field or presses Enter, so
      // that no half-typed address, port or level ever goes live.
      blur() {
        this.focused = false;
        const text = this.entry;
        const unchanged = this.w.is_password ? text === '' && !this.w.entry : text === this.w.value_text_editable;
        if (!this.takesInput || this.cancelled || unchanged) { this.cancelled = false; return; }
        if (this.w.type === WT.STRING) { this.w.entry = text; P.SetString(this.w, text); } else P.SetSliderString(this.w, text);
      },
      input(ev) {
        let text = ev.target.value;
        const filter = TEXT_FILTER[this.w.type];
        if (filter && !this.header) { text = text.replace(filter, ''); ev.target.value = text; }
        this.entry = text;
      },
    },
    template: `
      <span v-if="!w.editable && !header" class="kv-text-value">{{ w.value_text }}</span>
      <input v-else class="form-control form-control-sm kv-text" :class="{ 'kv-text-header': header, 'is-invalid': w.error_mark }"
             :type="w.is_password ? 'password' : 'text'" :size="width" :value="shownText" :disabled="!takesInput"
             :autocomplete="w.is_password ? (w.dont_store_password ? 'new-password' : 'current-password') : 'off'"
             :id="'text' + w.id" @focus="focus" @blur="blur" @input="input" @keydown.enter="$event.target.blur()"
             @keydown.esc="cancelled = true; $event.target.blur()">`,
  });

  Vue.component('kv-slider', {
    mixins: [inputMixin],
    props: ['w'],
    data() { return { dragging: false, pos: 0, mode: 0, hover: false, armed: false }; },
    computed: {
      fill() { return ((this.dragging ? this.pos : this.w.value) * 100).toFixed(2) + '%'; },
      def() { return this.w.positions > 0 ? this.w.default_position / this.w.positions : 0; },
      showCaret() { return this.w.position !== this.w.default_position; },
    },
    methods: {
      travel() { const bar = this.$refs.bar; return Math.max(1, bar.clientWidth - 12); },
      modeOf(ev) { return ev.ctrlKey ? 1 : (ev.shiftKey ? 2 : 0); },
      down(ev) {
        if (!this.takesInput) return;
        if (ev.button === 2) {
          ev.preventDefault();
          if (this.dragging) { this.mode = 1; return; }
          P.DragSlider(this.w, this.def, 0);
          return;
        }
        this.armed = true;
        this.mode = this.modeOf(ev);
        this.dragging = true;
        const rect = this.$refs.bar.getBoundingClientRect();
        this.lastX = ev.clientX;
        if (ev.target === this.$refs.handle || ev.ctrlKey) this.pos = this.w.value;
        else {
          this.pos = Math.min(1, Math.max(0, (ev.clientX - rect.left - 6) / this.travel()));
          P.DragSlider(this.w, this.pos, this.mode);
        }
        window.addEventListener('mousemove', this.move);
        window.addEventListener('mouseup', this.up);
      },
      move(ev) {
        const dx = ev.clientX - this.lastX;
        this.lastX = ev.clientX;
        this.mode = this.modeOf(ev);
        let p = this.pos + dx / this.travel();
        if (this.mode === 1 && (p < 0 || p > 1)) return;
        this.pos = Math.min(1, Math.max(0, p));
        P.DragSlider(this.w, this.pos, this.mode);
      },
      up() {
        this.dragging = false;
        window.removeEventListener('mousemove', this.move);
        window.removeEventListener('mouseup', this.up);
      },
      onWheel(ev) {
        if (!this.takesInput || !(this.armed || ev.ctrlKey || ev.shiftKey)) return;
        ev.preventDefault();
        P.AddSliderSteps(this.w, -ev.deltaY / 150, this.modeOf(ev));
      },
      key(ev) {
        if (!this.takesInput) return;
        const steps = { ArrowLeft: [-1, 1], ArrowRight: [1, 1], ArrowDown: [-1, 2], ArrowUp: [1, 2] }[ev.key];
        if (!steps) return;
        ev.preventDefault();
        P.AddSliderSteps(this.w, steps[0], steps[1]);
      },
    },
    template: `
      <div class="kv-slider" :class="{ 'kv-disabled': !takesInput, 'kv-slow': mode === 1 && dragging }" tabindex="0"
           ref="bar" @mousedown="down" @contextmenu.prevent @wheel="onWheel" @keydown="key"
           @mouseenter="hover = true" @mouseleave="hover = false">
        <div class="kv-slider-track"><div class="kv-slider-fill" :style="{ width: fill }"></div></div>
        <div class="kv-slider-handle" ref="handle" :style="{ left: 'calc((100% - 12px) * ' + (dragging ? pos : w.value) + ')' }"></div>
        <div v-if="showCaret" class="kv-slider-caret" :style="{ left: 'calc((100% - 12px) * ' + def + ' + 6px)' }"></div>
        <div v-if="dragging" class="kv-tooltip">{{ w.value_text }}</div>
      </div>`,
  });

  Vue.component('kv-enum', {
    mixins: [inputMixin],
    props: ['w', 'options', 'context'],
    data() { return { open: false }; },
    computed: {
      chosen() { const o = this.w.options.find((x) => x.value === this.w.value); return o ? o.text : ''; },
      tree() {
        // Flatten the levelled option list into rows with their depth; headings are not selectable.
        const rows = []; let depth = 0;
        for (const o of this.w.options) {
          if (o.level > 0) { depth = o.level; rows.push({ heading: true, text: o.text, depth: depth - 1 }); continue; }
          if (o.level < 0) depth = 0;
          rows.push({ heading: false, option: o, depth: depth });
        }
        return rows;
      },
    },
    methods: {
      toggle() {
        this.open = !this.open;
        if (this.open) this.$nextTick(() => { this.popper = new Popper(this.$refs.button, this.$refs.menu, { placement: 'bottom-start' }); });
        else this.closeMenu();
      },
      closeMenu() { this.open = false; if (this.popper) { this.popper.destroy(); this.popper = null; } },
      choose(o) {
        if (!o.selectable || !this.takesInput) return;
        P.SetEnum(this.w, o.value);
        this.closeMenu();
      },
      outside(ev) { if (this.open && !this.$el.contains(ev.target)) this.closeMenu(); },
    },
    mounted() { document.addEventListener('click', this.outside); },
    beforeDestroy() { document.removeEventListener('click', this.outside); this.closeMenu(); },
    template: `
      <div class="kv-enum">
        <button type="button" ref="button" class="btn btn-light btn-sm dropdown-toggle kv-enum-button"
                :disabled="!takesInput" @click="toggle" :title="w.label">
          <i v-if="options.renderAsIcon" :class="options.renderAsIcon"></i>
          <span v-else-if="!(context.small && w.type === ${WT.ENUM})">{{ chosen || w.label }}</span>
        </button>
        <div v-show="open" ref="menu" class="dropdown-menu kv-enum-menu" :class="{ show: open }">
          <template v-for="(row, i) in tree">
            <h6 v-if="row.heading" :key="'h' + i" class="dropdown-header" :style="{ paddingLeft: (1 + row.depth) + 'rem' }">{{ row.text }}</h6>
            <a v-else :key="'o' + i" href="#" class="dropdown-item"
               :class="{ active: row.option.value === w.value, disabled: !row.option.selectable }"
               :style="{ paddingLeft: (1.5 + row.depth) + 'rem' }" @click.prevent="choose(row.option)">{{ row.option.text }}</a>
          </template>
        </div>
      </div>`,
  });

  Vue.component('kv-list-count', {
    props: ['w'],
    template: '<span class="kv-text-value">{{ w.value }}</span>',
  });
})(kv);
