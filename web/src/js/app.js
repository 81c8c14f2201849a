// Pages, navigation and start-up: the page components built from "layout.json", the navigation
// entries, the router and the application, then the first frame of the update cycle.
(function (kv) {
  const { TITLE_WIDGET, getWidget, declared, itemActive, status, SetActiveWidget, AddTrigger, step } = kv;

  function makePageComponent(page) {
    return {
      data() { return { page: page }; },
      computed: {
        p() { return getWidget(pageElement(page)); },
        declared() { return declared(page.page); },
        sections() { return (page.pageContents || []).filter((x) => x.section !== undefined); },
      },
      created() { if (page.onLoadTrigger !== undefined) AddTrigger(page.onLoadTrigger); },
      template: `
        <div class="kv-page" :id="'page' + page.page">
          <kv-meter-bar v-if="page.meterBar" :bar="page.meterBar"></kv-meter-bar>
          <div v-if="page.pageTitle && declared" class="kv-page-title"><h4>{{ p.label }}
            <kv-title-widgets :title="page.pageTitle"></kv-title-widgets></h4></div>
          <kv-section v-for="(s, i) in sections" :key="i" :item="s"></kv-section>
        </div>`,
    };
  }

  // ---------------------------------------------------------------- navigation
  Vue.component('kv-nav-entry', {
    props: ['entry'],
    template: `
      <li class="nav-item" :class="{ active: entry.selected || entry.holdsSelection, 'kv-inactive': entry.inactive, dropdown: entry.children.length }">
        <router-link v-if="entry.clickable" class="nav-link" :to="entry.value">
          <i v-if="entry.icon" :class="entry.icon"></i> <span v-if="entry.showText">{{ entry.holdsSelection ? entry.selectedText : entry.text }}</span></router-link>
        <span v-else class="nav-link disabled"><i v-if="entry.icon" :class="entry.icon"></i> <span v-if="entry.showText">{{ entry.text }}</span></span>
        <ul v-if="entry.children.length" class="kv-subnav">
          <kv-nav-entry v-for="c in entry.children" :key="c.value" :entry="c"></kv-nav-entry>
        </ul>
      </li>`,
  });
  // ---------------------------------------------------------------- start-up
  const layoutState = Vue.observable({ layout: null });

  // The element that heads a page: the first active of `page` and its `pageAlternates` (a page that
  // different elements head in different states), else `page`.
  function pageElement(page) {
    const active = [page.page, ...(page.pageAlternates || [])].find((id) => declared(id) && getWidget(id).active);
    return active === undefined ? page.page : active;
  }
  function pageActive(page) {
    return declared(pageElement(page)) && getWidget(pageElement(page)).active &&
      ((page.pageContents || []).some((c) => (c.section !== undefined ? itemActive(c) : c.page !== undefined && pageActive(c))));
  }
  function navEntries(pages, parentPath, route) {
    const out = [];
    for (const page of pages || []) {
      if (!declared(page.page)) continue;
      const path = parentPath + page.url;
      const nav = Object.assign({ topBarLocation: 'left', renderAsIcon: '', renderAsText: true }, ...(page.navigationOptions || []));
      if (nav.topBarLocation === 'none') continue;
      const children = navEntries((page.pageContents || []).filter((c) => c.page !== undefined), path, route);
      const w = getWidget(pageElement(page));
      const ownSections = (page.pageContents || []).some((c) => c.section !== undefined);
      const clickable = ownSections && w.active;
      const selected = route === path;
      const selectedChild = children.find((c) => c.selected || c.holdsSelection);
      out.push({
        value: path, text: w.label, icon: nav.renderAsIcon, showText: nav.renderAsText !== false, location: nav.topBarLocation,
        selected: selected, holdsSelection: !!selectedChild, selectedText: selectedChild ? selectedChild.text : w.label,
        clickable: clickable, children: children,
        inactive: !w.active || !pageActive(page) || !(clickable || children.some((c) => c.clickable)),
      });
    }
    return out;
  }

  // Every page, top-level and nested, in document order, with its path.
  function allPages(pages, parentPath) {
    const out = [];
    for (const page of pages || []) {
      const path = parentPath + page.url;
      out.push({ page: page, path: path });
      out.push(...allPages((page.pageContents || []).filter((c) => c.page !== undefined), path));
    }
    return out;
  }

  function startApp(layout) {
    const routes = [];
    const pages = layout ? allPages(layout.pages, '') : [];
    if (layout) {
      [layout.top, TITLE_WIDGET].forEach((id) => { if (declared(id)) SetActiveWidget(getWidget(id), true); });
      pages.forEach(({ page }) => [page.page, ...(page.pageAlternates || [])]
        .forEach((id) => { if (declared(id)) SetActiveWidget(getWidget(id), true); }));
      routes.push(...pages.map(({ page, path }) => ({ path: path, component: makePageComponent(page) })));
      const first = layout.pages && layout.pages[0] ? layout.pages[0].url : '/';
      if (first !== '/') routes.push({ path: '/', redirect: first });
      routes.push({ path: '*', redirect: first });  // no link leads to an empty page
    }
    layoutState.layout = layout;
    const router = new VueRouter({ mode: 'history', base: status.xhrUrlPrefix, routes: routes });
    new Vue({
      el: '#dynamic-main-app',
      router: router,
      data: { status: status, layoutState: layoutState, navOpen: false, wide: window.innerWidth > 820 },
      computed: {
        layout() { return layoutState.layout; },
        title() {
          const t = declared(TITLE_WIDGET) ? getWidget(TITLE_WIDGET).value_text : '';
          if (t) return t;
          const top = this.layout && declared(this.layout.top) ? getWidget(this.layout.top).label : '';
          return top || 'Corvix';
        },
        entries() { return this.layout ? navEntries(this.layout.pages, '', this.$route.path) : []; },
        leftEntries() { return this.entries.filter((e) => e.location !== 'right' || !this.wide); },
        rightEntries() { return this.wide ? this.entries.filter((e) => e.location === 'right') : []; },
        notifications() { return this.layout ? (this.layout.notificationWidgets || []) : []; },
        // Where a client goes when the server has hidden the page it is on from it (a client that
        // has not logged in while protection is on): the first page that shows it something.
        landing() {
          const here = pages.find((p) => p.path === this.$route.path);
          const w = here && declared(here.page.page) ? getWidget(pageElement(here.page)) : null;
          if (!w || !w.revision || w.active) return null;
          const open = pages.find((p) => (p.page.pageContents || []).some((c) => c.section !== undefined) &&
            declared(pageElement(p.page)) && getWidget(pageElement(p.page)).active);
          return open ? open.path : null;
        },
      },
      watch: {
        title: { immediate: true, handler(t) { document.title = t; } },
        landing(path) { if (path) this.$router.replace(path); },
        $route() { this.navOpen = false; },
      },
      mounted() { window.addEventListener('resize', () => { this.wide = window.innerWidth > 820; }); },
      methods: { renew() { window.location.reload(); } },
    });
  }

  function loadLayout() {
    const xhr = new XMLHttpRequest();
    xhr.open('GET', GLOBAL_PREFIX + 'layout.json', true);
    xhr.timeout = 12000;
    xhr.responseType = 'json';
    xhr.onloadend = () => {
      if (xhr.status !== 200 || !xhr.response) {
        console.log('Layout request answered ' + xhr.status);
        startApp(null);
        window.alert('Failed to retrieve interface description. Cannot load interface.');
        return;
      }
      startApp(xhr.response);
    };
    xhr.send();
  }

  loadLayout();
  window.requestAnimationFrame(step);
})(kv);
