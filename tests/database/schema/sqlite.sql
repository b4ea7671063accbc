-- The suite's tables that the library reads, as the embedded back end holds them. SQLite does not
-- check lengths, dates or numeric ranges itself: the checks named tamanho_*, data_* and numero_*
-- stand in for them, and the connection reports them with the SQL states of the server.
CREATE TABLE cadusu (
  empre VARCHAR(3) NOT NULL PRIMARY KEY,
  razao VARCHAR(50),
  uf VARCHAR(2),
  mora NUMERIC(6,2),
  descoicms BOOLEAN,
  CONSTRAINT tamanho_razao CHECK (length(razao) <= 50),
  CONSTRAINT tamanho_uf CHECK (length(uf) <= 2),
  CONSTRAINT numero_mora CHECK (abs(mora) < 10000)
);
CREATE TABLE cadpro (
  refer VARCHAR(14) NOT NULL,
  vr VARCHAR(2) NOT NULL DEFAULT '',
  tp VARCHAR(1) NOT NULL DEFAULT '',
  descr VARCHAR(40),
  barra VARCHAR(14),
  unid VARCHAR(6),
  prent NUMERIC(12,2),
  estoque NUMERIC(10,3),
  marca VARCHAR(3),
  grupo VARCHAR(3),
  prote INTEGER,
  dtcad DATE,
  alterado TIMESTAMP,
  ativo BOOLEAN,
  obs TEXT,
  PRIMARY KEY (refer, vr, tp),
  CONSTRAINT tamanho_refer CHECK (length(refer) <= 14),
  CONSTRAINT tamanho_descr CHECK (length(descr) <= 40),
  CONSTRAINT tamanho_barra CHECK (length(barra) <= 14),
  CONSTRAINT numero_prent CHECK (abs(prent) < 10000000000),
  CONSTRAINT numero_estoque CHECK (abs(estoque) < 10000000),
  CONSTRAINT data_dtcad CHECK (dtcad IS NULL OR date(dtcad, '+0 days') IS dtcad),
  CONSTRAINT data_alterado CHECK (alterado IS NULL OR datetime(alterado, '+0 days') IS alterado)
);
CREATE TABLE cadprobarra (
  barra VARCHAR(14) NOT NULL,
  refer VARCHAR(14) NOT NULL,
  vr VARCHAR(2) NOT NULL DEFAULT '',
  tp VARCHAR(1) NOT NULL DEFAULT '',
  CONSTRAINT tamanho_barra CHECK (length(barra) <= 14)
);
CREATE TABLE movto (
  empre VARCHAR(3) NOT NULL,
  orige VARCHAR(3) NOT NULL,
  docum NUMERIC(10,0) NOT NULL,
  dtemi DATE,
  cfo VARCHAR(4),
  CONSTRAINT data_dtemi CHECK (dtemi IS NULL OR date(dtemi, '+0 days') IS dtemi),
  CONSTRAINT numero_docum CHECK (abs(docum) < 10000000000)
);
CREATE TABLE movite (
  empre VARCHAR(3) NOT NULL,
  orige VARCHAR(3) NOT NULL,
  docum NUMERIC(10,0) NOT NULL,
  dtemi DATE,
  refer VARCHAR(14),
  vr VARCHAR(2),
  tp VARCHAR(1),
  cfo VARCHAR(4),
  qtde NUMERIC(10,3),
  preco NUMERIC(12,2),
  CONSTRAINT data_dtemi CHECK (dtemi IS NULL OR date(dtemi, '+0 days') IS dtemi),
  CONSTRAINT numero_qtde CHECK (abs(qtde) < 10000000),
  CONSTRAINT numero_preco CHECK (abs(preco) < 10000000000)
);
