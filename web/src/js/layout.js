// Layout structures of a page: items, groups, menus, the list manager's table, control groups,
// sections, pages that open over the page, and the meter bar.
(function (kv) {
  const { P, getWidget, declared, itemActive, hasAdvanced, mountMixin } = kv;

  Vue.component('kv-item', {
    props: ['item', 'context', 'showAdvanced'],
    computed: {
      kind() {
        const i = this.item;
        if (i.widget !== undefined) return 'widget';
        if (i.group !== undefined) return 'group';
        if (i.togglePage !== undefined) return 'toggle';
        return 'none';
      },
      visible() { return (!this.item.advanced || this.showAdvanced) && itemActive(this.item); },
    },
    template: `
      <div v-show="visible" class="kv-item" :class="'kv-item-' + kind">
        <template-widget v-if="kind === 'widget'" :id="item.widget" :widget-options="item.widgetOptions" :context="context"></template-widget>
        <kv-group v-else-if="kind === 'group'" :item="item" :context="context" :show-advanced="showAdvanced"></kv-group>
        <kv-toggle-page v-else-if="kind === 'toggle'" :item="item"></kv-toggle-page>
      </div>`,
  });

  Vue.component('kv-group', {
    props: ['item', 'context', 'showAdvanced'],
    computed: {
      inner() { return Object.assign({}, this.context, { inGroup: true }); },
      checkbox() {
        const ws = this.item.widgets || [];
        return ws.length === 2 && ws[0].widget !== undefined && ws[1].widget !== undefined ? ws : null;
      },
      firstLabel() {
        const first = (this.item.widgets || []).find((x) => x.widget !== undefined && declared(x.widget));
        return first ? getWidget(first.widget).label : '';
      },
    },
    template: `
      <div v-if="item.group === 'checkbox'" class="kv-group kv-group-checkbox">
        <template v-if="checkbox">
          <div class="kv-group-label">{{ firstLabel }}</div>
          <div class="d-flex align-items-center">
            <template-widget :id="checkbox[0].widget" :context="Object.assign({}, inner, { small: true })"></template-widget>
            <template-widget :id="checkbox[1].widget" :widget-options="checkbox[1].widgetOptions" :context="inner"
                             :governed-by="checkbox[0].widget"></template-widget>
          </div>
        </template>
      </div>
      <div v-else-if="item.group === 'scaled'" class="kv-group">
        <kv-item v-if="(item.widgets || []).length" :item="item.widgets[0]" :context="context" :show-advanced="showAdvanced"></kv-item>
      </div>
      <div v-else class="kv-group">
        <div class="kv-group-label">{{ firstLabel }}</div>
        <div class="kv-group-row">
          <kv-item v-for="(sub, i) in item.widgets" :key="i" :item="sub" :context="inner" :show-advanced="showAdvanced"></kv-item>
        </div>
      </div>`,
  });

  Vue.component('kv-menu', {
    mixins: [mountMixin],
    props: ['item', 'context'],
    data() { return { advanced: false }; },
    computed: {
      m() { return getWidget(this.item.menu); },
      visible() { return declared(this.item.menu) && this.m.active && itemActive(this.item); },
      hasAdvanced() {
        return hasAdvanced(this.item.menuWidgets) ||
          (this.item.menuColumns || []).some((c) => (c.advanced && (c.menuWidgets || []).some(itemActive)) || hasAdvanced(c.menuWidgets));
      },
      inner() { return Object.assign({}, this.context, { inMenu: true }); },
    },
    methods: { mountIds() { return declared(this.item.menu) ? [this.item.menu] : []; } },
    template: `
      <div v-show="visible" class="card kv-menu" :id="'menu' + item.menu">
        <div class="card-header kv-menu-header">
          <span>{{ m.label }}</span>
          <a v-if="hasAdvanced" href="#" class="kv-advanced-toggle small" @click.prevent="advanced = !advanced">
            {{ advanced ? 'Hide advanced settings' : 'Show advanced settings' }}</a>
        </div>
        <div class="card-body">
          <kv-item v-for="(it, i) in item.menuWidgets" :key="i" :item="it" :context="inner" :show-advanced="advanced"></kv-item>
          <div v-if="item.menuColumns" class="row">
            <div v-for="(col, c) in item.menuColumns" :key="c" class="col" v-show="!col.advanced || advanced">
              <div v-if="col.columnHeader !== undefined" class="kv-column-header">{{ col.columnHeader }}</div>
              <kv-item v-for="(it, i) in col.menuWidgets" :key="i" :item="it" :context="inner" :show-advanced="advanced"></kv-item>
            </div>
          </div>
        </div>
      </div>`,
  });

  Vue.component('kv-list-group', {
    mixins: [mountMixin],
    props: ['item'],
    data() { return { advanced: false }; },
    computed: {
      list() { return getWidget(this.item.listGroup); },
      rows() { return (this.item.listGroupWidgets || []).slice(0, Math.max(0, this.list.value)); },
      columns() {
        const first = (this.item.listGroupWidgets || [])[0];
        return first ? first.widgets.map((x, i) => ({ index: i, advanced: !!x.advanced })) : [];
      },
      hasAdvanced() { return this.columns.some((c) => c.advanced); },
      canAdd() { return this.list.editable && this.list.value < this.list.max; },
      canDelete() { return this.list.editable && this.list.value > this.list.min; },
    },
    methods: {
      mountIds() { return declared(this.item.listGroup) ? [this.item.listGroup] : []; },
      heading(col) {
        for (const row of this.item.listGroupWidgets || []) {
          const it = row.widgets[col.index];
          if (it && declared(it.widget) && getWidget(it.widget).active) return getWidget(it.widget).label;
        }
        return '';
      },
      add() { P.ActivateListItem(this.list, this.list.value); },
      remove(i) { if (window.confirm('Delete item ' + (i + 1) + ' of "' + this.list.label + '"?')) P.RemoveListItem(this.list, i); },
    },
    template: `
      <div v-show="list.active" class="card kv-menu kv-list-group" :id="'list' + item.listGroup">
        <div class="card-header kv-menu-header">
          <span>{{ list.label }}</span>
          <a v-if="hasAdvanced" href="#" class="kv-advanced-toggle small" @click.prevent="advanced = !advanced">
            {{ advanced ? 'Hide advanced settings' : 'Show advanced settings' }}</a>
        </div>
        <div class="card-body">
          <table class="table table-sm kv-list-table">
            <thead><tr>
              <th v-for="col in columns" :key="col.index" v-show="!col.advanced || advanced">{{ heading(col) }}</th><th></th>
            </tr></thead>
            <tbody>
              <tr v-for="(row, r) in rows" :key="r" class="kv-list-row">
                <td v-for="col in columns" :key="col.index" v-show="!col.advanced || advanced" :data-label="heading(col)">
                  <template-widget v-if="row.widgets[col.index]" :id="row.widgets[col.index].widget"
                                   :widget-options="row.widgets[col.index].widgetOptions" :context="{ compact: true, inMenu: true }"></template-widget>
                </td>
                <td><button type="button" class="btn btn-sm btn-outline-danger kv-delete" :disabled="!canDelete" title="Delete"
                            @click="remove(r)"><i class="fas fa-trash"></i></button></td>
              </tr>
            </tbody>
          </table>
          <button type="button" class="btn btn-sm btn-primary kv-add" :disabled="!canAdd" @click="add">
            <i class="fas fa-plus"></i> Add item</button>
        </div>
      </div>`,
  });

  Vue.component('kv-control-group', {
    props: ['item'],
    template: `
      <div class="kv-control-group">
        <div class="kv-control-links">
          <a v-for="(m, i) in item.controlGroupContents" :key="i" :href="'#menu' + m.menu" class="mr-2">{{ title(m) }}</a>
        </div>
        <div class="d-flex kv-control-row">
          <kv-menu v-for="(m, i) in item.controlGroupContents" :key="i" :item="m" :context="{ compact: true }"></kv-menu>
          <kv-menu v-if="item.controlGroupComplement" :item="item.controlGroupComplement" :context="{ compact: true }"></kv-menu>
        </div>
      </div>`,
    methods: { title(m) { return declared(m.menu) ? getWidget(m.menu).label : ''; } },
  });

  Vue.component('kv-menu-like', {
    props: ['item'],
    template: `
      <kv-list-group v-if="item.listGroup !== undefined" :item="item"></kv-list-group>
      <kv-menu v-else-if="item.menu !== undefined" :item="item" :context="{}"></kv-menu>
      <kv-control-group v-else-if="item.controlGroup !== undefined" :item="item"></kv-control-group>
      <div v-else></div>`,
  });

  Vue.component('kv-title-widgets', {
    props: ['title'],
    computed: {
      list() {
        const icons = { onWidget: 'fas fa-power-off', locWidget: 'fas fa-location-dot important',
          diffWidget: 'fas fa-play important', hearWidget: 'fas fa-headphones important' };
        return Object.keys(icons).filter((k) => this.title && this.title[k] !== undefined)
          .map((k) => ({ id: this.title[k], icon: icons[k] }));
      },
    },
    template: `<span class="kv-title-widgets"><template-widget v-for="t in list" :key="t.id" :id="t.id"
                 :widget-options="[{ renderAsIcon: t.icon }]" :context="{ small: true, right: true }"></template-widget></span>`,
  });

  Vue.component('kv-section', {
    mixins: [mountMixin],
    props: ['item'],
    computed: {
      s() { return getWidget(this.item.section); },
      visible() { return itemActive(this.item) && (this.item.section === -1 || !declared(this.item.section) || this.s.active); },
    },
    methods: { mountIds() { return this.item.section >= 0 && declared(this.item.section) ? [this.item.section] : []; } },
    template: `
      <section v-show="visible" class="kv-section">
        <h5 v-if="item.section >= 0" class="kv-section-title">{{ s.label }}
          <kv-title-widgets :title="item.sectionTitle"></kv-title-widgets></h5>
        <div class="kv-section-contents">
          <kv-menu-like v-for="(it, i) in item.sectionContents" :key="i" :item="it"></kv-menu-like>
        </div>
      </section>`,
  });

  Vue.component('kv-toggle-page', {
    mixins: [mountMixin],
    props: ['item'],
    data() { return { open: false }; },
    computed: {
      t() { return getWidget(this.item.togglePage); },
      titleId() { return this.item.togglePageTitle && this.item.togglePageTitle.title; },
    },
    methods: {
      mountIds() { return declared(this.item.togglePage) ? [this.item.togglePage] : []; },
      key(ev) { if (ev.key === 'Escape') this.open = false; },
    },
    mounted() { document.addEventListener('keydown', this.key); },
    beforeDestroy() { document.removeEventListener('keydown', this.key); },
    template: `
      <div class="kv-toggle-page">
        <button type="button" class="btn btn-outline-primary btn-sm" :disabled="!t.enabled" @click="open = true">
          {{ t.label }} <i class="fas fa-arrow-up-right-from-square"></i></button>
        <div v-if="open" class="kv-modal" @click.self="open = false">
          <div class="kv-modal-page card">
            <div class="card-header">{{ titleId !== undefined && titleId !== null ? '' : t.label }}
              <kv-title-widgets v-if="item.togglePageTitle" :title="item.togglePageTitle.titleContents"></kv-title-widgets>
              <button type="button" class="close" @click="open = false">&times;</button></div>
            <div class="card-body"><kv-section v-for="(s, i) in item.togglePageContents" :key="i" :item="s"></kv-section></div>
          </div>
        </div>
      </div>`,
  });

  Vue.component('kv-meter-bar', {
    props: ['bar'],
    data() { return { advanced: false }; },
    computed: {
      menus() { return (this.bar.meterBarMenus || []).filter((m) => declared(m.menu)); },
      hasAdvanced() { return this.menus.some((m) => m.advanced); },
    },
    template: `
      <div class="kv-meter-bar">
        <template v-for="(m, i) in menus">
          <router-link v-if="m.url" v-show="!m.advanced || advanced" :key="i" :to="m.url" class="kv-meter-menu">
            <kv-menu :item="m" :context="{ small: true }"></kv-menu></router-link>
          <div v-else v-show="!m.advanced || advanced" :key="i" class="kv-meter-menu"><kv-menu :item="m" :context="{ small: true }"></kv-menu></div>
        </template>
        <a v-if="hasAdvanced" href="#" class="small" @click.prevent="advanced = !advanced">{{ advanced ? 'Fewer meters' : 'More meters' }}</a>
      </div>`,
  });
})(kv);
